/*
 * Decides whether a caller may perform an action, from rights held through groups. The groups
 * above the user are walked upwards, the rights of each are read from the database, and each right
 * is tested against a fixed table of actions until one allows the request. The handler at the end
 * lists the same resolved rights for the user themselves.
 */
#include "handlers/permissions.hpp"

#include <algorithm>
#include <unordered_set>

namespace vesk {
namespace {

struct ResolvedRight {
    std::string right;
    /// Empty for every workspace.
    std::vector<Id> workspace_ids;
};

/// What a right allows. The right "admin" allows everything, everywhere.
struct Grant {
    std::string_view right;
    // When false, the workspace ids stored with the held right are ignored.
    bool bound_to_workspaces;
    std::vector<std::string_view> actions;
};

// A held right that is neither "admin" nor named here allows nothing. An action missing from every
// list is open to "admin" alone, so a new action has to be added here to be granted by any other
// right.
const std::array<Grant, 4> grants{{
    {"workspace_manage", false, {"workspace.create", "workspace.update", "workspace.delete"}},
    {"workspace_admin",
     true,
     {"room.create", "room.end", "message.send", "message.update", "message.delete",
      "document.create", "document.update", "document.delete", "document.share", "channel.create",
      "channel.update", "channel.delete", "channel.archive"}},
    {"channel_manage",
     true,
     {"channel.create", "channel.update", "channel.delete", "channel.archive"}},
    {"group_manage",
     false,
     {"group.create", "group.update", "group.delete", "group.member.add", "group.member.remove"}},
}};

bool allows(const ResolvedRight& held, std::string_view action, Id scope) {
    if (held.right == "admin") return true;
    const auto grant = std::ranges::find(grants, held.right, &Grant::right);
    if (grant == grants.end() || std::ranges::count(grant->actions, action) == 0) return false;
    // For example, "channel_manage" held with the ids {4} allows "channel.create" in scope 4 but
    // not in scope 5; held with no ids, it allows it in both.
    return !grant->bound_to_workspaces || held.workspace_ids.empty() ||
           std::ranges::count(held.workspace_ids, scope) > 0;
}

/// Appends the groups above a member, depth first. At depth 0 the member is a user.
void collect_user_groups(Connection& db, Id member_id, std::vector<Id>& groups,
                         std::unordered_set<Id>& visited, int depth) {
    // The user's own groups are read at depth 0 and the last query runs at depth 9, so with a
    // limit of 10 no more than ten levels are collected.
    if (depth == max_group_depth) return;
    // The member type is part of the test because a user and a group may have the same id.
    const auto containers =
        db.query<Id>("SELECT group_id FROM group_members WHERE member_id = ?1 AND member_type = ?2",
                     member_id, depth == 0 ? "user" : "group");
    for (const auto group : containers) {
        // A group reached by two paths is listed once, and groups that contain each other do not
        // send the walk round in circles.
        if (!visited.insert(group).second) continue;
        groups.push_back(group);
        collect_user_groups(db, group, groups, visited, depth + 1);
    }
}

/// A text that is not wholly a list of ids reads as the empty list.
std::vector<Id> stored_workspace_ids(std::string_view text) {
    const auto list = parse_record_text(text).value_or(Json());
    auto ids = ids_in(list);
    if (ids.size() != list.size()) ids.clear();
    return ids;
}

std::vector<ResolvedRight> resolve_user_rights(Connection& db, Id user_id) {
    std::vector<Id> groups;
    std::unordered_set<Id> visited;
    collect_user_groups(db, user_id, groups, visited, 0);

    std::vector<ResolvedRight> rights;
    for (const auto group : groups) {
        for (const auto& [right, workspace_ids] : db.query<std::string, std::string>(
                 "SELECT right, workspace_ids FROM group_rights WHERE group_id = ?1", group)) {
            // Rights are not merged: two groups that carry the same right give two entries, each
            // with its own workspaces.
            rights.push_back({right, stored_workspace_ids(workspace_ids)});
        }
    }
    return rights;
}

Json rights_to_json(const std::vector<ResolvedRight>& rights) {
    auto list = Json::array();
    for (const auto& held : rights) {
        list.push_back({{"right", held.right}, {"workspace_ids", held.workspace_ids}});
    }
    return list;
}

}  // namespace

Result<> require_permission(Connection& db, Caller caller, std::string_view action,
                            std::optional<Id> scope) {
    // Dev mode is tested before the caller, so there even a request without a caller passes.
    if (is_dev_mode()) return {};
    TRY(require_caller(caller));

    // A failure while reading the rights is reported as an internal error, not as a denial.
    // `require_caller` has to come first, since the caller is dereferenced here.
    const auto rights = attempt([&] { return resolve_user_rights(db, *caller); });
    if (!rights) return RpcError::Internal("resolve_user_rights failed: " + rights.error());
    for (const auto& held : *rights) {
        // A missing scope is compared as 0, so a right bound to listed workspaces does not pass
        // unless 0 is among them.
        if (allows(held, action, scope.value_or(0))) return {};
    }
    return RpcError::PermissionDenied(
        fmt::format("caller '{}' lacks permission for '{}'", *caller, action));
}

RpcResult handle_user_permissions(AppState& state, const Params& params) {
    const auto user = TRY(require_self_user_id(params.caller(), params.id("user_id")));
    return rights_to_json(resolve_user_rights(*state.db.read(), user));
}

}  // namespace vesk
