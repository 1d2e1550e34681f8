/*
 * Declares the parameters of API methods as structs whose layout() lists each member's key, its
 * place and, for some, a validator. All of these layouts are strict, unlike the tolerant ones of
 * the proxy client. A validator named in a Field concerns that one value alone, so rules that span
 * several members are left to the handlers. Because the order is also the positional order, moving
 * or inserting a Field changes what existing positional callers mean, and the declarations should
 * follow the same order.
 */
#pragma once

#include "api/params.hpp"
#include "api/validation.hpp"

// What the methods with typed parameters accept. Members stand in their positional order. The types
// fill in no defaults: what an absent member means is the handler's business.
namespace vesk {

// Only name among the texts is required; description and avatar_url stay empty optionals when they
// are not given.
struct WorkspaceCreate {
    std::string name;
    std::optional<std::string> description;
    std::optional<std::string> avatar_url;
    Caller caller_id;

    static constexpr auto layout() {
        return Layout{
            "WorkspaceCreate",
            Strictness::strict,
            Field{"name", &WorkspaceCreate::name, validate_name},
            Field{"description", &WorkspaceCreate::description, validate_description},
            Field{"avatar_url", &WorkspaceCreate::avatar_url},
            Field{"caller_id", &WorkspaceCreate::caller_id},
        };
    }
};

// The id comes first and pushes the rest along by one: name is the first position in
// WorkspaceCreate and the second here.
struct WorkspaceUpdate {
    Id id;
    // Optional here though required on creation, so that an update can leave the name out. The
    // other update types treat name and title the same way.
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<std::string> avatar_url;
    Caller caller_id;

    static constexpr auto layout() {
        return Layout{
            "WorkspaceUpdate",
            Strictness::strict,
            Field{"id", &WorkspaceUpdate::id},
            Field{"name", &WorkspaceUpdate::name, validate_name},
            Field{"description", &WorkspaceUpdate::description, validate_description},
            Field{"avatar_url", &WorkspaceUpdate::avatar_url},
            Field{"caller_id", &WorkspaceUpdate::caller_id},
        };
    }
};

// A user can be created from a name without an email, so later code must not count on the email
// being there.
struct UserCreate {
    std::string name;
    std::optional<std::string> email;
    std::optional<std::string> avatar_url;
    std::optional<std::string> color;
    std::optional<std::string> alias;
    Caller caller_id;

    static constexpr auto layout() {
        return Layout{
            "UserCreate",
            Strictness::strict,
            Field{"name", &UserCreate::name, validate_name},
            Field{"email", &UserCreate::email, validate_email},
            Field{"avatar_url", &UserCreate::avatar_url},
            Field{"color", &UserCreate::color},
            Field{"alias", &UserCreate::alias},
            Field{"caller_id", &UserCreate::caller_id},
        };
    }
};

// Holds the members of UserCreate behind an id, with name made optional. A member added to one
// usually has to be considered for the other, as nothing links the two types.
struct UserUpdate {
    Id id;
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<std::string> avatar_url;
    std::optional<std::string> color;
    std::optional<std::string> alias;
    Caller caller_id;

    static constexpr auto layout() {
        return Layout{
            "UserUpdate",
            Strictness::strict,
            Field{"id", &UserUpdate::id},
            Field{"name", &UserUpdate::name, validate_name},
            Field{"email", &UserUpdate::email, validate_email},
            Field{"avatar_url", &UserUpdate::avatar_url},
            Field{"color", &UserUpdate::color},
            Field{"alias", &UserUpdate::alias},
            Field{"caller_id", &UserUpdate::caller_id},
        };
    }
};

// Takes one workspace or a list of them. The type accepts both, either or neither, so the handler
// has to settle how they combine.
struct GroupCreate {
    std::optional<Id> workspace_id;
    std::optional<std::vector<Id>> workspace_ids;
    // Third in position although both members before it are optional, so a positional caller has
    // to account for those two places to reach it.
    std::string name;
    std::optional<std::string> description;
    // Separate from caller_id: this names a creator as an ordinary optional parameter, and the
    // type itself doesn't relate the two.
    std::optional<Id> created_by;
    Caller caller_id;

    static constexpr auto layout() {
        return Layout{
            "GroupCreate",
            Strictness::strict,
            Field{"workspace_id", &GroupCreate::workspace_id},
            Field{"workspace_ids", &GroupCreate::workspace_ids},
            Field{"name", &GroupCreate::name, validate_name},
            Field{"description", &GroupCreate::description, validate_description},
            Field{"created_by", &GroupCreate::created_by},
            Field{"caller_id", &GroupCreate::caller_id},
        };
    }
};

struct GroupUpdate {
    Id id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    // Only the list form exists here, without the single workspace_id of GroupCreate. An absent
    // list and an empty one are different values, and the handler can tell them apart.
    std::optional<std::vector<Id>> workspace_ids;
    Caller caller_id;

    static constexpr auto layout() {
        return Layout{
            "GroupUpdate",
            Strictness::strict,
            Field{"id", &GroupUpdate::id},
            Field{"name", &GroupUpdate::name, validate_name},
            Field{"description", &GroupUpdate::description, validate_description},
            Field{"workspace_ids", &GroupUpdate::workspace_ids},
            Field{"caller_id", &GroupUpdate::caller_id},
        };
    }
};

// The only type here in which caller_id isn't last: it is seventh and peer_ids eighth. Moving
// peer_ids in front of it would shift the caller's position.
struct ChannelCreate {
    Id workspace_id;
    std::string name;
    std::optional<std::string> description;
    // Any string gets past this layout, as the Field has no validator; which kinds exist is not
    // decided here.
    std::optional<std::string> kind;
    // Three states reach the handler: absent, false and true. Reading it as a plain bool would
    // merge the first two.
    std::optional<bool> is_private;
    std::optional<Id> created_by;
    Caller caller_id;
    std::optional<std::vector<Id>> peer_ids;

    static constexpr auto layout() {
        return Layout{
            "ChannelCreate",
            Strictness::strict,
            Field{"workspace_id", &ChannelCreate::workspace_id},
            Field{"name", &ChannelCreate::name, validate_name},
            Field{"description", &ChannelCreate::description, validate_description},
            Field{"kind", &ChannelCreate::kind},
            Field{"is_private", &ChannelCreate::is_private},
            Field{"created_by", &ChannelCreate::created_by},
            Field{"caller_id", &ChannelCreate::caller_id},
            Field{"peer_ids", &ChannelCreate::peer_ids},
        };
    }
};

// Offers only name and description: kind, is_private and peer_ids are not among the parameters, so
// they can't be changed through this type.
struct ChannelUpdate {
    Id id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    Caller caller_id;

    static constexpr auto layout() {
        return Layout{
            "ChannelUpdate",
            Strictness::strict,
            Field{"id", &ChannelUpdate::id},
            Field{"name", &ChannelUpdate::name, validate_name},
            Field{"description", &ChannelUpdate::description, validate_description},
            Field{"caller_id", &ChannelUpdate::caller_id},
        };
    }
};

// Only channel_id is needed beside the caller. A message with neither content nor attachment_ids
// fits the type, so refusing or allowing that is up to the handler.
struct MessageSend {
    Id channel_id;
    std::optional<Id> user_id;
    std::optional<std::string> content;
    std::optional<Id> thread_id;
    std::optional<std::vector<Id>> attachment_ids;
    Caller caller_id;

    static constexpr auto layout() {
        return Layout{
            "MessageSend",
            Strictness::strict,
            Field{"channel_id", &MessageSend::channel_id},
            Field{"user_id", &MessageSend::user_id},
            Field{"content", &MessageSend::content},
            Field{"thread_id", &MessageSend::thread_id},
            Field{"attachment_ids", &MessageSend::attachment_ids},
            Field{"caller_id", &MessageSend::caller_id},
        };
    }
};

struct MessageUpdate {
    Id id;
    // Required, where MessageSend lets it be absent: an edit has to bring the new text, and it
    // goes through validate_message_content.
    std::string content;
    Caller caller_id;

    static constexpr auto layout() {
        return Layout{
            "MessageUpdate",
            Strictness::strict,
            Field{"id", &MessageUpdate::id},
            Field{"content", &MessageUpdate::content, validate_message_content},
            Field{"caller_id", &MessageUpdate::caller_id},
        };
    }
};

// Belongs to a workspace by a required id, while the channel is optional, so code that reads
// channel_id must handle a document without one.
struct DocumentCreate {
    Id workspace_id;
    std::string title;
    std::optional<Id> channel_id;
    std::optional<Id> created_by;
    std::optional<std::string> content;
    Caller caller_id;

    static constexpr auto layout() {
        return Layout{
            "DocumentCreate",
            Strictness::strict,
            Field{"workspace_id", &DocumentCreate::workspace_id},
            Field{"title", &DocumentCreate::title, validate_title},
            Field{"channel_id", &DocumentCreate::channel_id},
            Field{"created_by", &DocumentCreate::created_by},
            Field{"content", &DocumentCreate::content, validate_document_content},
            Field{"caller_id", &DocumentCreate::caller_id},
        };
    }
};

// Has no workspace_id or channel_id, so it can't move a document. Title and content may both be
// absent, which leaves an update that names only the document.
struct DocumentUpdate {
    Id id;
    std::optional<std::string> title;
    std::optional<std::string> content;
    Caller caller_id;

    static constexpr auto layout() {
        return Layout{
            "DocumentUpdate",
            Strictness::strict,
            Field{"id", &DocumentUpdate::id},
            Field{"title", &DocumentUpdate::title, validate_title},
            Field{"content", &DocumentUpdate::content, validate_document_content},
            Field{"caller_id", &DocumentUpdate::caller_id},
        };
    }
};

struct DocumentShare {
    Id document_id;
    Id user_id;
    // When absent, the handler picks what it means; validate_role is the check for a role that was
    // given.
    std::optional<std::string> role;
    Caller caller_id;

    static constexpr auto layout() {
        return Layout{
            "DocumentShare",
            Strictness::strict,
            Field{"document_id", &DocumentShare::document_id},
            Field{"user_id", &DocumentShare::user_id},
            Field{"role", &DocumentShare::role, validate_role},
            Field{"caller_id", &DocumentShare::caller_id},
        };
    }
};

// Uses validate_title for its title as documents do, so a change to that validator affects both.
struct CanvasCreate {
    Id workspace_id;
    std::string title;
    std::optional<std::string> icon;
    // As with is_private on a channel, an absent value is distinct from false and reaches the
    // handler as such.
    std::optional<bool> is_public;
    std::optional<Id> created_by;
    Caller caller_id;

    static constexpr auto layout() {
        return Layout{
            "CanvasCreate",
            Strictness::strict,
            Field{"workspace_id", &CanvasCreate::workspace_id},
            Field{"title", &CanvasCreate::title, validate_title},
            Field{"icon", &CanvasCreate::icon, validate_icon},
            Field{"is_public", &CanvasCreate::is_public},
            Field{"created_by", &CanvasCreate::created_by},
            Field{"caller_id", &CanvasCreate::caller_id},
        };
    }
};

// Drops workspace_id and created_by from CanvasCreate and puts id first, so title keeps the second
// position in both.
struct CanvasUpdate {
    Id id;
    std::optional<std::string> title;
    std::optional<std::string> icon;
    std::optional<bool> is_public;
    Caller caller_id;

    static constexpr auto layout() {
        return Layout{
            "CanvasUpdate",
            Strictness::strict,
            Field{"id", &CanvasUpdate::id},
            Field{"title", &CanvasUpdate::title, validate_title},
            Field{"icon", &CanvasUpdate::icon, validate_icon},
            Field{"is_public", &CanvasUpdate::is_public},
            Field{"caller_id", &CanvasUpdate::caller_id},
        };
    }
};

// Same shape and role check as DocumentShare, but the first position is a canvas. Swapping
// canvas_id and user_id would go unnoticed by the compiler, since both are of type Id.
struct CanvasRoleChange {
    Id canvas_id;
    Id user_id;
    std::optional<std::string> role;
    Caller caller_id;

    static constexpr auto layout() {
        return Layout{
            "CanvasRoleChange",
            Strictness::strict,
            Field{"canvas_id", &CanvasRoleChange::canvas_id},
            Field{"user_id", &CanvasRoleChange::user_id},
            Field{"role", &CanvasRoleChange::role, validate_role},
            Field{"caller_id", &CanvasRoleChange::caller_id},
        };
    }
};

}  // namespace vesk
