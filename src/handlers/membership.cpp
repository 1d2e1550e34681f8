/*
 * Looks up channel and workspace membership and turns the answers into guards for the handlers.
 * The guards differ in two ways: what they do without a caller or in dev mode, and whether a
 * failed query is thrown on, taken for a no, or reported as an internal error.
 */
#include "handlers/membership.hpp"

namespace vesk {

bool is_channel_member(Connection& db, Id channel_id, Id user_id) {
    return db.exists("SELECT 1 FROM channel_members WHERE channel_id = ?1 AND user_id = ?2",
                     channel_id, user_id);
}

bool is_workspace_member(Connection& db, Id workspace_id, Id user_id) {
    return db.exists("SELECT 1 FROM workspace_members WHERE workspace_id = ?1 AND user_id = ?2",
                     workspace_id, user_id);
}

bool is_known_channel_member(Connection& db, Id channel_id, Id user_id) {
    // `attempt` catches the failed query, and `value_or(false)` makes it a denial.
    return attempt([&] { return is_channel_member(db, channel_id, user_id); }).value_or(false);
}

bool is_known_workspace_member(Connection& db, Id workspace_id, Id user_id) {
    return attempt([&] { return is_workspace_member(db, workspace_id, user_id); }).value_or(false);
}

std::vector<Id> channel_member_ids(Connection& db, Id channel_id) {
    // SQLite can keep text in a column meant for integers, so the `typeof` test leaves out rows
    // whose `user_id` is not an id.
    constexpr std::string_view sql = R"(
        SELECT user_id FROM channel_members
        WHERE channel_id = ?1 AND typeof(user_id) = 'integer' ORDER BY user_id)";
    return db.query<Id>(sql, channel_id);
}

Result<> require_message_channel_member(Connection& db, Caller caller, Id channel_id) {
    if (!is_someone(caller)) return allow_anonymous();
    // A failed query ends as the same refusal a non-member gets, without a log line here.
    if (is_known_channel_member(db, channel_id, *caller)) return {};
    return RpcError::PermissionDenied("not a channel member");
}

Result<> require_channel_member(Connection& db, Caller caller, Id channel_id) {
    if (!is_someone(caller)) return allow_anonymous();
    // Unlike the message guard, a failed query is thrown on to the dispatcher, so a fault is not
    // mistaken for a denial.
    if (is_channel_member(db, channel_id, *caller)) return {};
    return RpcError::PermissionDenied(fmt::format("Not a member of channel {}", channel_id));
}

Result<> require_workspace_member(Connection& db, Caller caller, Id workspace_id) {
    if (is_dev_mode()) return {};
    // Must come before `*caller` is read below, because the caller may be absent.
    TRY(require_caller(caller));
    if (is_workspace_member(db, workspace_id, *caller)) return {};
    return RpcError::PermissionDenied(fmt::format("Not a member of workspace {}", workspace_id));
}

Result<> require_member_to_create(Connection& db, Caller caller, Id workspace_id,
                                  std::string_view method, LogTarget log) {
    // Two results are nested: the outer tells whether the lookup ran, the inner holds its verdict.
    // An ordinary refusal is returned unlogged, and a thrown fault is logged and becomes an
    // internal error.
    const auto verdict =
        attempt([&] { return require_workspace_member(db, caller, workspace_id); });
    if (verdict) return *verdict;
    log.error(fmt::format("{}: workspace_members lookup failed", method),
              {{"workspace_id", workspace_id}, {"caller_id", caller}, {"error", verdict.error()}});
    return RpcError::Internal(verdict.error());
}

}  // namespace vesk
