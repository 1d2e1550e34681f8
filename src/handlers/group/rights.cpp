/*
 * Replaces and reads the rights of a group, each a right with the workspaces it covers. Setting
 * them checks the whole request first, then deletes the old rows and writes the new ones in a
 * single transaction, so a refused request leaves the stored rights as they were. Reading returns
 * the JSON kept in the `data` column of each row.
 */
#include <algorithm>

#include "handlers/activity.hpp"
#include "handlers/group.hpp"
#include "handlers/permissions.hpp"

namespace vesk {
namespace {

/// An empty list grants every workspace, so a value that is merely malformed must not become one.
Result<std::vector<Id>> requested_workspaces(const Json& value) {
    auto ids = ids_in(value);
    // Null and an array with nothing in it ask for the empty list openly. Any other value that
    // yields no ids is refused, since passing it on would widen the grant.
    if (value.is_null() || !ids.empty() || (value.is_array() && value.empty())) return ids;
    return invalid_field("rights[].workspace_ids", "missing_or_wrong_type",
                         "workspace_ids must be an array of workspace ids");
}

RpcResult requested_rights(Id group_id, const Json& elements) {
    // Every element names its right before any workspace list is looked at.
    if (!std::ranges::all_of(
            elements, [](const Json& element) { return text_at(element, "right").has_value(); })) {
        return invalid_field("rights[].right", "missing", "each right must have a 'right' field");
    }
    auto rights = Json::array();
    for (const auto& element : elements) {
        const auto workspace_ids = TRY(requested_workspaces(member(element, "workspace_ids")));
        // The dereference relies on the pass above, which refused elements without a text `right`.
        rights.push_back({{"group_id", group_id},
                          {"right", *text_at(element, "right")},
                          {"workspace_ids", workspace_ids}});
    }
    return rights;
}

}  // namespace

RpcResult handle_group_rights_set(AppState& state, const Params& params) {
    const auto group_id = TRY(params.required_id("group_id"));
    if (!params["rights"].is_array()) {
        return invalid_field("rights", "missing", "rights array required");
    }
    const auto caller = params.lenient_caller();

    const auto db = state.db.lock();
    TRY(require_permission(*db, caller, "group.rights.set"));
    auto rights = TRY(requested_rights(group_id, params["rights"]));

    Transaction tx{*db};
    // The request is the full new set, not an addition: rights it does not name are gone
    // afterwards, and an empty array clears the group.
    db->execute("DELETE FROM group_rights WHERE group_id = ?1", group_id);
    for (const auto& right : rights) {
        constexpr std::string_view sql = R"(
            INSERT OR REPLACE INTO group_rights (group_id, right, workspace_ids, data)
            VALUES (?1, ?2, ?3, ?4))";
        // The whole record goes into `data` as well, and that is the column the getter reads.
        db->execute(sql, group_id, text_at(right, "right"), right["workspace_ids"], right);
    }
    log_activity(*db, std::nullopt, caller, "group.rights.set",
                 {{"group_id", group_id}, {"rights", rights}, {"rights_count", rights.size()}});
    tx.commit();
    return rights;
}

RpcResult handle_group_rights_get(AppState& state, const Params& params) {
    TRY(require_caller(params.caller()));
    const auto group_id = TRY(params.required_id("group_id"));
    // What `read()` returns is a temporary that ends with this statement, so the rows are parsed
    // after it is released.
    const auto rows = state.db.read()->query<std::string>(
        "SELECT data FROM group_rights WHERE group_id = ?1", group_id);
    return parse_records(rows);
}

}  // namespace vesk
