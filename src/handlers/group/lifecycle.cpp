/*
 * Creates, reads, lists, updates and deletes groups. A group's list of workspaces lives in its
 * JSON record, while the workspace_id column holds only the first of them, with 0 for none. Each
 * change checks a right that is not tied to a workspace, then commits the group, its related rows
 * and the activity entry in one transaction. The small helpers translate between the list, the
 * column and the older single-workspace records.
 */
#include <algorithm>

#include "api/param_types.hpp"
#include "handlers/activity.hpp"
#include "handlers/group.hpp"
#include "handlers/permissions.hpp"

namespace vesk {
namespace {

/// The value of the `workspace_id` column: the first workspace of the group, or 0.
Id first_workspace(const Json& group) {
    const auto& list = member(group, "workspace_ids");
    // [4, 9] gives 4. An empty list, a missing one or a first element that is not an id gives 0.
    return list.is_array() && !list.empty() ? as_id(list[0]).value_or(0) : 0;
}

// Turns 0 into an empty optional and leaves the rest alone. An empty optional does not compare
// equal to 0, so it passes through and stays empty.
std::optional<Id> unless_zero(std::optional<Id> workspace) {
    return workspace == 0U ? std::nullopt : workspace;
}

/// A group that names no workspace belongs to all. Older records name a single one.
bool belongs_to(const Json& group, Id workspace) {
    // Where the list exists it decides alone, and a workspace_id beside it is not looked at.
    if (const auto& list = member(group, "workspace_ids"); list.is_array()) {
        return list.empty() || std::ranges::count(ids_in(list), workspace) > 0;
    }
    // Falling back to the workspace asked for makes the comparison true when the record names
    // none. For workspace 3, a record with 0 compares 3 with 3 and belongs, while one with 5
    // compares 5 with 3 and does not.
    return unless_zero(id_at(group, "workspace_id")).value_or(workspace) == workspace;
}

void filter_groups_by_workspace(Json& groups, Id workspace) {
    // Works on the vector inside the JSON value. The get_ref call throws if groups is not an
    // array.
    std::erase_if(groups.get_ref<Json::array_t&>(),
                  [&](const Json& group) { return !belongs_to(group, workspace); });
}

std::vector<Id> workspaces_of(const GroupCreate& input) {
    // A given list wins even when it is empty, which makes the group belong to all workspaces. The
    // single workspace_id counts only without a list, and 0 there means none.
    if (input.workspace_ids) return *input.workspace_ids;
    if (unless_zero(input.workspace_id)) return {*input.workspace_id};
    return {};
}

}  // namespace

RpcResult handle_group_create(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<GroupCreate>(params));
    const auto db = state.db.lock();
    TRY(require_permission(*db, input.caller_id, "group.create"));

    const auto now = utc_now_text();
    // The id is missing at first because the insert yields it, while the insert itself needs the
    // first workspace from this record. It is added below, before the record is saved.
    Json group = {
        {"workspace_ids", workspaces_of(input)},
        {"name", input.name},
        {"description", input.description.value_or("")},
        {"created_by", input.caller_id ? input.caller_id : input.created_by},
        {"created_at", now},
        {"updated_at", now},
    };
    const auto workspace = first_workspace(group);

    Transaction tx{*db};
    const auto id = db->insert(
        "INSERT INTO groups (workspace_id, name, data, created_at) VALUES (?1, ?2, '', ?3)",
        workspace, input.name, now);
    group["id"] = id;
    save_record(*db, Table::groups, id, group);
    log_activity(*db, unless_zero(workspace), input.caller_id, "group.create",
                 {{"id", id}, {"name", input.name}, {"workspace_ids", group["workspace_ids"]}});
    tx.commit();
    return group;
}

RpcResult handle_group_get(AppState& state, const Params& params) {
    TRY(require_caller(params.caller()));
    const auto id = TRY(params.required_id("id"));
    return load_record(*state.db.read(), Table::groups, id);
}

RpcResult handle_group_list(AppState& state, const Params& params) {
    TRY(require_caller(params.caller()));
    const auto rows =
        state.db.read()->query<std::string>("SELECT data FROM groups ORDER BY created_at, id");
    auto groups = parse_records(rows);
    // Leaving out workspace_id and passing 0 both mean no filter, so all groups are returned.
    if (const auto workspace = unless_zero(params.id("workspace_id"))) {
        filter_groups_by_workspace(groups, *workspace);
    }
    return groups;
}

RpcResult handle_group_update(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<GroupUpdate>(params));
    const auto db = state.db.lock();
    // The right does not depend on the group's workspaces, so it is checked before the record is
    // loaded. A caller without it is refused whether or not the group exists.
    TRY(require_permission(*db, input.caller_id, "group.update"));

    auto group = load_record(*db, Table::groups, input.id);
    RecordEdit edit(group);
    edit.set("name", input.name);
    edit.set("description", input.description);
    edit.set("workspace_ids", input.workspace_ids);
    group["updated_at"] = utc_now_text();

    // A NULL column marks the global administrators' group, and must stay NULL.
    Transaction tx{*db};
    // The column is worked out again from the edited list: changing [4, 9] to [9] moves it from 4
    // to 9. RETURNING gives the value as stored after the update, so the activity entry sees NULL
    // where it was kept.
    constexpr std::string_view sql = R"(
        UPDATE groups SET data = ?1, workspace_id = iif(workspace_id IS NULL, NULL, ?2)
        WHERE id = ?3 RETURNING workspace_id)";
    const auto workspace =
        db->query_one<std::optional<Id>>(sql, group, first_workspace(group), input.id);
    log_activity(*db, unless_zero(workspace), input.caller_id, "group.update",
                 {{"id", input.id}, {"changed", edit.changed()}});
    tx.commit();
    return group;
}

RpcResult handle_group_delete(AppState& state, const Params& params) {
    const auto id = TRY(params.required_id("id"));
    const auto caller = params.lenient_caller();
    const auto db = state.db.lock();
    TRY(require_permission(*db, caller, "group.delete"));

    Transaction tx{*db};
    delete_record(*db, Table::groups, id);
    // A group can stand on either side of a membership, as the container or as a nested member,
    // and both kinds of row must go. The member_type test is needed because users and groups may
    // share a number: deleting group 7 must not remove user 7 from other groups.
    db->execute(
        "DELETE FROM group_members WHERE group_id = ?1 OR (member_id = ?1 AND member_type = "
        "'group')",
        id);
    db->execute("DELETE FROM group_rights WHERE group_id = ?1", id);
    // The group was not loaded, so there is no workspace to log the deletion under.
    log_activity(*db, std::nullopt, caller, "group.delete", {{"id", id}});
    tx.commit();
    return Json{{"deleted", true}};
}

}  // namespace vesk
