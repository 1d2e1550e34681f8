/*
 * Gives each operation's reply a struct whose layout() maps the keys of the JSON `result` to
 * members. sdk_call first creates these values empty, then overwrites each with what
 * parse_json_rpc_response makes of the reply, so they must stay default-constructible and
 * assignable. Unlike the inputs, results of equal shape are separate structs, so one can change
 * without the others. The records inside them come from records.hpp, and a change there shows in
 * each result that holds one.
 */
#pragma once

#include "proxy_sdk/src/records.hpp"

// The `result` of each operation.
namespace vesk_proxy_sdk {

// The list sits under a key of an object rather than being the bare result, hence a struct with a
// single member.
struct RolesListOutput {
    std::vector<Role> roles;

    static constexpr auto layout() {
        return layout_of("RolesListOutput", Field{"roles", &RolesListOutput::roles});
    }
};

struct RolesAddOutput {
    Role role;

    static constexpr auto layout() {
        return layout_of("RolesAddOutput", Field{"role", &RolesAddOutput::role});
    }
};

struct RolesAddClaimOutput {
    // Starts as false in the vector that sdk_call creates, and the caller sees it only after every
    // reply has been parsed.
    bool ok;

    static constexpr auto layout() {
        return layout_of("RolesAddClaimOutput", Field{"ok", &RolesAddClaimOutput::ok});
    }
};

struct RolesListClaimsOutput {
    std::vector<std::string> claims;

    static constexpr auto layout() {
        return layout_of("RolesListClaimsOutput", Field{"claims", &RolesListClaimsOutput::claims});
    }
};

struct UsersListOutput {
    std::vector<User> users;

    static constexpr auto layout() {
        return layout_of("UsersListOutput", Field{"users", &UsersListOutput::users});
    }
};

struct UsersAddOutput {
    User user;

    static constexpr auto layout() {
        return layout_of("UsersAddOutput", Field{"user", &UsersAddOutput::user});
    }
};

// Carries a whole User, although the request may have named only a few of its members.
struct UsersUpdateOutput {
    User user;

    static constexpr auto layout() {
        return layout_of("UsersUpdateOutput", Field{"user", &UsersUpdateOutput::user});
    }
};

struct UsersRemoveOutput {
    bool removed;

    static constexpr auto layout() {
        return layout_of("UsersRemoveOutput", Field{"removed", &UsersRemoveOutput::removed});
    }
};

struct GroupsListOutput {
    std::vector<Group> groups;

    static constexpr auto layout() {
        return layout_of("GroupsListOutput", Field{"groups", &GroupsListOutput::groups});
    }
};

struct GroupsGetOutput {
    Group group;

    static constexpr auto layout() {
        return layout_of("GroupsGetOutput", Field{"group", &GroupsGetOutput::group});
    }
};

struct GroupsAddOutput {
    Group group;

    static constexpr auto layout() {
        return layout_of("GroupsAddOutput", Field{"group", &GroupsAddOutput::group});
    }
};

struct GroupsListMembersOutput {
    // Kept as raw JSON, so no layout describes an element and the caller must check its shape
    // before using it. The other lists here hold strings or typed records.
    std::vector<vesk::Json> members;

    static constexpr auto layout() {
        return layout_of("GroupsListMembersOutput",
                         Field{"members", &GroupsListMembersOutput::members});
    }
};

// Has the same member as RolesListOutput but is its own type, so the outputs of roles.list and
// groups.list_roles can't be mixed up.
struct GroupsListRolesOutput {
    std::vector<Role> roles;

    static constexpr auto layout() {
        return layout_of("GroupsListRolesOutput", Field{"roles", &GroupsListRolesOutput::roles});
    }
};

struct GroupsAddRoleOutput {
    bool ok;

    static constexpr auto layout() {
        return layout_of("GroupsAddRoleOutput", Field{"ok", &GroupsAddRoleOutput::ok});
    }
};

struct GroupsRemoveRoleOutput {
    bool removed;

    static constexpr auto layout() {
        return layout_of("GroupsRemoveRoleOutput",
                         Field{"removed", &GroupsRemoveRoleOutput::removed});
    }
};

struct AuthResolveUserOutput {
    std::vector<std::string> claims;
    // A plain string, not the User record that users.add and users.update return under the same
    // key.
    std::string user;

    static constexpr auto layout() {
        return layout_of("AuthResolveUserOutput", Field{"claims", &AuthResolveUserOutput::claims},
                         Field{"user", &AuthResolveUserOutput::user});
    }
};

struct AuditListOutput {
    std::vector<AuditEntry> entries;

    static constexpr auto layout() {
        return layout_of("AuditListOutput", Field{"entries", &AuditListOutput::entries});
    }
};

}  // namespace vesk_proxy_sdk
