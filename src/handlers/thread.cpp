/*
 * Lists the threads of a channel and the replies of one thread. Both handlers check access in a
 * read helper before it fetches any messages, then turn the rows into JSON. Threads come newest
 * first by the date of their root, replies oldest first.
 */
#include "handlers/thread.hpp"

#include "handlers/membership.hpp"
#include "handlers/message/records.hpp"

namespace vesk {
namespace {

// A real caller gets an empty page when the root does not exist, and otherwise must be a member of
// its channel. For a call that passes require_caller without a real caller, a missing root leaves
// channel_id null, and the query then takes replies from any channel.
Result<MessagePage> read_replies(Connection& db, Id root_id, const Params& params) {
    const auto caller = params.lenient_caller();
    TRY(require_caller(caller));
    const auto channel_id =
        db.query_first<Id>("SELECT channel_id FROM messages WHERE id = ?1", root_id);
    if (is_someone(caller)) {
        if (!channel_id) return MessagePage(db, {});
        TRY(require_message_channel_member(db, caller, *channel_id));
    }
    constexpr std::string_view sql = R"(
        SELECT id, data FROM messages WHERE thread_id = ?1 AND (?2 IS NULL OR channel_id = ?2)
        ORDER BY created_at, id LIMIT ?3)";
    return MessagePage(db, db.query<Id, std::string>(sql, root_id, channel_id, page_limit(params)));
}

// The join drops messages without live replies, and a deleted root goes with its whole thread. The
// json_valid test comes first because json_extract fails on malformed JSON; such a root still
// counts as not deleted. live_messages must end inside a WHERE clause, since the query goes on
// with AND.
Result<std::vector<Row<std::string, std::int64_t>>> read_roots(Connection& db, Caller caller,
                                                               Id channel_id) {
    TRY(require_message_channel_member(db, caller, channel_id));
    // The replies come from the index of live messages, so the cost is theirs, not the
    // channel's. CROSS JOIN keeps SQLite from walking the channel's history for the roots.
    static const auto sql = fmt::format(R"(
        SELECT m.data, replies.reply_count
        FROM (SELECT thread_id, COUNT(*) AS reply_count FROM {}
                AND channel_id = ?1 AND thread_id IS NOT NULL
              GROUP BY thread_id) AS replies
        CROSS JOIN messages m ON m.id = replies.thread_id
        WHERE m.channel_id = ?1 AND m.thread_id IS NULL
          AND CASE WHEN json_valid(m.data) THEN json_extract(m.data, '$.deleted_at') IS NULL
                   ELSE TRUE END
        ORDER BY m.created_at DESC, m.id DESC)",
                                        live_messages);
    return db.query<std::string, std::int64_t>(sql, channel_id);
}

}  // namespace

RpcResult handle_thread_list(AppState& state, const Params& params) {
    const auto channel_id = TRY(require_int_param(params, "channel_id"));
    const auto rows = TRY(read_roots(*state.db.read(), params.lenient_caller(), channel_id));
    auto roots = Json::array();
    for (const auto& [data, reply_count] : rows) {
        // emplace_back returns the new element, so the count is added to the root's own record. A
        // record that cannot be parsed still appears, holding just its reply_count.
        roots.emplace_back(parse_record_or_empty(data))["reply_count"] = reply_count;
    }
    return roots;
}

RpcResult handle_thread_replies(AppState& state, const Params& params) {
    const auto root_id = TRY(require_int_param(params, "thread_id"));
    auto page = TRY(read_replies(*state.db.read(), root_id, params));
    return std::move(page).into_messages();
}

}  // namespace vesk
