/*
 * Stores who belongs to a group, where a member is a user or another group, and works out the
 * users a group reaches through nesting. An add checks permission, parameters, loops and the
 * shared key in turn, then writes the row and its activity entry in one transaction. Listing
 * returns the direct members, while resolving walks down through nested groups. Both walks carry a
 * set of visited groups and a depth limit, so they end even if the table holds a loop.
 */
#include <unordered_set>

#include "handlers/activity.hpp"
#include "handlers/group.hpp"
#include "handlers/permissions.hpp"

namespace vesk {
namespace {

/// Whether `target` lies among the groups below `current`.
bool would_create_cycle(Connection& db, Id target, Id current, std::unordered_set<Id>& visited,
                        int depth) {
    // A false `second` means the group was searched before, so a subgroup reached by two paths is
    // queried once. The depth test comes first, so a group at the limit is neither marked nor
    // queried.
    if (depth == max_group_depth || !visited.insert(current).second) return false;
    for (const auto nested : db.query<Id>(
             "SELECT member_id FROM group_members WHERE group_id = ?1 AND member_type = 'group'",
             current)) {
        // With group 1 holding group 2, adding 1 to 2 searches for target 2 below 1 and finds it
        // in the first row, so the add is refused.
        if (nested == target || would_create_cycle(db, target, nested, visited, depth + 1)) {
            return true;
        }
    }
    return false;
}

// The match is exact, so "User" is refused. Later code depends on these two spellings: the listing
// takes whatever is not "user" for a group.
Result<std::string_view> required_member_type(const Params& params) {
    const auto type = TRY(params.required_text("member_type"));
    if (type == "user" || type == "group") return type;
    return RpcError::Validation("member_type must be 'user' or 'group'",
                                Json{{"field", "member_type"}, {"got", type}});
}

// The self test is a case of its own because the walk compares the members below `nested_id`, not
// `nested_id` itself. An empty group 4 added to itself would otherwise pass.
Result<> require_acyclic(Connection& db, Id group_id, Id nested_id) {
    if (nested_id == group_id) {
        return RpcError::Validation("a group cannot contain itself",
                                    Json{{"field", "member_id"}, {"group_id", group_id}});
    }
    if (std::unordered_set<Id> visited; would_create_cycle(db, group_id, nested_id, visited, 0)) {
        return RpcError::Conflict("adding this group would create a membership cycle");
    }
    return {};
}

/// User 5 and group 5 share one key in `group_members`, so a group can hold only one of them.
Result<> require_free_key(Connection& db, Id group_id, Id member_id, std::string_view member_type) {
    const auto stored_type = db.query_first<std::string>(
        "SELECT member_type FROM group_members WHERE group_id = ?1 AND member_id = ?2", group_id,
        member_id);
    // No row means the key is free. A row of the same type also passes, which makes a repeated add
    // harmless: the insert then ignores it.
    if (!stored_type || stored_type == member_type) return {};
    return RpcError::Conflict(
        fmt::format("group {0} already holds {1} {2}, so it cannot also hold {3} {2}", group_id,
                    *stored_type, member_id, member_type));
}

// One instance is shared by all levels of the recursion. The set keeps a user from being listed
// twice, and the vector keeps the order that an unordered set would lose.
struct UserWalk {
    std::unordered_set<Id> visited_groups;
    std::unordered_set<Id> seen_users;
    /// In the order of discovery.
    std::vector<Id> users;
};

// Goes depth first and skips rows of an unknown type. If group 1 yields user 7 and then group 2,
// and group 2 yields users 7 and 8, the result is 7, 8.
void collect_group_users(Connection& db, Id group_id, UserWalk& walk, int depth) {
    if (depth == max_group_depth || !walk.visited_groups.insert(group_id).second) return;
    for (const auto& [member_id, type] : db.query<Id, std::string>(
             "SELECT member_id, member_type FROM group_members WHERE group_id = ?1", group_id)) {
        if (type == "group") collect_group_users(db, member_id, walk, depth + 1);
        if (type == "user" && walk.seen_users.insert(member_id).second) {
            walk.users.push_back(member_id);
        }
    }
}

}  // namespace

// The lock is taken before the checks and kept until the return, so no other holder of it can
// change the memberships between the loop test and the insert.
RpcResult handle_group_member_add(AppState& state, const Params& params) {
    const auto caller = params.lenient_caller();
    const auto db = state.db.lock();
    TRY(require_permission(*db, caller, "group.member.add"));

    const auto group_id = TRY(params.required_id("group_id"));
    const auto member_id = TRY(params.required_id("member_id"));
    const auto type = TRY(required_member_type(params));
    // A user has no members and cannot close a loop. The test must also be skipped because user 5
    // may join group 5, which the comparison of ids would refuse.
    if (type == "group") TRY(require_acyclic(*db, group_id, member_id));
    TRY(require_free_key(*db, group_id, member_id, type));

    const Json details = {{"group_id", group_id}, {"member_id", member_id}, {"member_type", type}};
    // The activity entry gets `details` without the time, while the stored and returned record
    // also carries `added_at`.
    auto membership = details;
    membership["added_at"] = utc_now_text();

    Transaction tx{*db};
    constexpr std::string_view sql = R"(
        INSERT OR IGNORE INTO group_members (group_id, member_id, member_type, data)
        VALUES (?1, ?2, ?3, ?4))";
    // For a member already present, `OR IGNORE` keeps the stored row with its first `added_at`.
    // The activity entry is written either way.
    db->execute(sql, group_id, member_id, type, membership);
    log_activity(*db, std::nullopt, caller, "group.member.add", details);
    tx.commit();
    return membership;
}

RpcResult handle_group_member_remove(AppState& state, const Params& params) {
    const auto group_id = TRY(params.required_id("group_id"));
    const auto member_id = TRY(params.required_id("member_id"));
    const auto caller = params.lenient_caller();
    const auto db = state.db.lock();
    TRY(require_permission(*db, caller, "group.member.remove"));

    Transaction tx{*db};
    // No `member_type` is needed to pick the row, since a group holds at most one member under an
    // id. Deleting nothing is no error: it is logged with `affected` 0 and answered with `removed`
    // false.
    const auto affected = db->execute(
        "DELETE FROM group_members WHERE group_id = ?1 AND member_id = ?2", group_id, member_id);
    log_activity(*db, std::nullopt, caller, "group.member.remove",
                 {{"affected", affected}, {"group_id", group_id}, {"member_id", member_id}});
    tx.commit();
    return Json{{"removed", affected > 0}};
}

RpcResult handle_group_member_list(AppState& state, const Params& params) {
    TRY(require_caller(params.caller()));
    const auto group_id = TRY(params.required_id("group_id"));

    const auto db = state.db.read();
    auto entries = Json::array();
    for (const auto& [data, type, member_id] : db->query<std::string, std::string, Id>(
             "SELECT data, member_type, member_id FROM group_members WHERE group_id = ?1",
             group_id)) {
        auto entry = parse_record_or_empty(data);
        // The id alone does not say whose it is, so the type picks the table. The name is read at
        // each request, and a renamed member therefore shows up without a change to its membership
        // row.
        const auto record =
            peek_record(*db, type == "user" ? Table::users : Table::groups, member_id);
        // An entry stays in the list without `member_name` when the record is missing or its name
        // is not text.
        if (record && text_at(*record, "name")) entry["member_name"] = record->at("name");
        entries.push_back(std::move(entry));
    }
    return entries;
}

RpcResult handle_group_members_resolve(AppState& state, const Params& params) {
    TRY(require_caller(params.caller()));
    const auto group_id = TRY(params.required_id("group_id"));

    const auto db = state.db.read();
    UserWalk walk;
    collect_group_users(*db, group_id, walk, 0);
    auto users = Json::array();
    for (const auto id : walk.users) {
        // A membership can outlast its user, so ids without a record are left out of the answer.
        if (auto user = peek_record(*db, Table::users, id)) users.push_back(*std::move(user));
    }
    return users;
}

}  // namespace vesk
