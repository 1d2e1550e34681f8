/*
 * Describes the parameters of the proxy's operations as plain structs, each with a static layout()
 * that pairs a wire name with a pointer to the member. sdk_call turns a filled struct into the
 * `params` text of a request through vesk::record_text, which learns the members from that layout.
 * A member declared without a Field still compiles but is not sent, so both places must change
 * together. Operations that take the same parameters share one struct through the aliases at the
 * end.
 */
#pragma once

#include "proxy_sdk/src/records.hpp"

// The `params` of each operation. Members are sent in this order, and absent ones are left out.
namespace vesk_proxy_sdk {

struct NoInput {
    static constexpr auto layout() { return layout_of("NoInput"); }
};

// Also serves as GroupsAddInput, so a member added here for roles reaches groups.add as well.
struct RolesAddInput {
    std::string name;
    std::optional<std::string> description;

    static constexpr auto layout() {
        return layout_of("RolesAddInput", Field{"name", &RolesAddInput::name},
                         Field{"description", &RolesAddInput::description});
    }
};

struct RolesAddClaimInput {
    // Has no default: a plain declaration leaves the number indeterminate, while starting from
    // `{}` makes it 0.
    std::int64_t role_id;
    std::string claim;

    static constexpr auto layout() {
        return layout_of("RolesAddClaimInput", Field{"role_id", &RolesAddClaimInput::role_id},
                         Field{"claim", &RolesAddClaimInput::claim});
    }
};

struct UsersAddInput {
    std::string username;
    std::optional<std::string> display_name;
    std::optional<bool> is_admin;
    std::optional<std::string> notes;

    static constexpr auto layout() {
        return layout_of("UsersAddInput", Field{"username", &UsersAddInput::username},
                         Field{"display_name", &UsersAddInput::display_name},
                         Field{"is_admin", &UsersAddInput::is_admin},
                         Field{"notes", &UsersAddInput::notes});
    }
};

// Only what is set goes out: with id 7 and is_admin false the params hold those two, and the
// username, display_name and notes are missing rather than empty.
struct UsersUpdateInput {
    std::int64_t id;
    std::optional<std::string> username;
    std::optional<std::string> display_name;
    std::optional<bool> is_admin;
    std::optional<std::string> notes;

    static constexpr auto layout() {
        return layout_of("UsersUpdateInput", Field{"id", &UsersUpdateInput::id},
                         Field{"username", &UsersUpdateInput::username},
                         Field{"display_name", &UsersUpdateInput::display_name},
                         Field{"is_admin", &UsersUpdateInput::is_admin},
                         Field{"notes", &UsersUpdateInput::notes});
    }
};

struct AuthResolveUserInput {
    std::string username;

    static constexpr auto layout() {
        return layout_of("AuthResolveUserInput",
                         Field{"username", &AuthResolveUserInput::username});
    }
};

// A default-constructed value sends none of the four members.
struct AuditListInput {
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> offset;
    std::optional<std::string> actor;
    std::optional<std::string> action;

    static constexpr auto layout() {
        return layout_of("AuditListInput", Field{"limit", &AuditListInput::limit},
                         Field{"offset", &AuditListInput::offset},
                         Field{"actor", &AuditListInput::actor},
                         Field{"action", &AuditListInput::action});
    }
};

// Five aliases below are this same type, so the compiler can't tell a role's id from a user's or a
// group's. Which one is meant follows from the operation it is passed with.
struct IdInput {
    std::int64_t id;

    static constexpr auto layout() { return layout_of("IdInput", Field{"id", &IdInput::id}); }
};

struct GroupRoleInput {
    std::int64_t group_id;
    std::int64_t role_id;

    static constexpr auto layout() {
        return layout_of("GroupRoleInput", Field{"group_id", &GroupRoleInput::group_id},
                         Field{"role_id", &GroupRoleInput::role_id});
    }
};

using RolesListClaimsInput = IdInput;
using UsersRemoveInput = IdInput;
using GroupsAddInput = RolesAddInput;
using GroupsGetInput = IdInput;
using GroupsListMembersInput = IdInput;
using GroupsListRolesInput = IdInput;
using GroupsAddRoleInput = GroupRoleInput;
using GroupsRemoveRoleInput = GroupRoleInput;

}  // namespace vesk_proxy_sdk
