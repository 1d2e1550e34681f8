#include "handlers/read.hpp"

#include "handlers/auth.hpp"
#include "handlers/message/records.hpp"
#include "handlers/publish.hpp"

namespace vesk {
namespace {

Json read_cursor(Id channel_id, Id user_id, std::optional<Id> last_read_msg,
                 const std::optional<std::string>& last_read_at) {
    return {
        {"channel_id", channel_id},
        {"user_id", user_id},
        {"last_read_msg", last_read_msg},
        {"last_read_at", last_read_at},
    };
}

}  // namespace

RpcResult handle_read_mark(AppState& state, const Params& params) {
    const auto channel_id = TRY(require_int_param(params, "channel_id"));
    const auto user_id = TRY(require_self_user_id(params));
    const auto last_read_msg = params.id("last_read_msg");
    auto cursor = read_cursor(channel_id, user_id, last_read_msg, utc_now_text());

    const auto db = state.db.lock();
    constexpr std::string_view sql = R"(
        INSERT INTO read_cursors (channel_id, user_id, data) VALUES (?1, ?2, ?3)
        ON CONFLICT(channel_id, user_id) DO UPDATE SET data = ?3)";
    db->execute(sql, channel_id, user_id, cursor);
    fanout_publish(state, *db, FanoutAudience::User{user_id},
                   FanoutEvent::ReadUpdated(user_id, channel_id, last_read_msg));
    return cursor;
}

RpcResult handle_read_get(AppState& state, const Params& params) {
    const auto channel_id = TRY(require_int_param(params, "channel_id"));
    const auto user_id = TRY(require_self_user_id(params));
    const auto stored = state.db.read()->query_first<std::string>(
        "SELECT data FROM read_cursors WHERE channel_id = ?1 AND user_id = ?2", channel_id,
        user_id);
    return stored ? parse_record(*stored)
                  : read_cursor(channel_id, user_id, std::nullopt, std::nullopt);
}

RpcResult handle_read_unread_counts(AppState& state, const Params& params) {
    const auto workspace_id = TRY(require_int_param(params, "workspace_id"));
    const auto user_id = TRY(require_self_user_id(params));
    // A reader who is caught up has few messages after the cursor: those are counted by id, so
    // that the cost does not grow with the channel's history.
    constexpr std::string_view sql = R"(
        SELECT channel_id, CASE
            WHEN (SELECT COALESCE(max(id), 0) FROM messages) - after <= ?3 THEN (
                SELECT COUNT(*) FROM messages m NOT INDEXED
                WHERE m.id > after AND m.channel_id = cursor.channel_id
                  AND COALESCE(m.thread_id, 0) = 0
                  AND json_valid(m.data) AND json_extract(m.data, '$.deleted_at') IS NULL)
            ELSE (
                SELECT COUNT(*) FROM messages m INDEXED BY idx_messages_channel
                WHERE m.channel_id = cursor.channel_id AND m.id > after
                  AND COALESCE(m.thread_id, 0) = 0
                  AND json_valid(m.data) AND json_extract(m.data, '$.deleted_at') IS NULL)
            END
        FROM (
            SELECT cm.channel_id,
                   COALESCE(CAST(json_extract(rc.data, '$.last_read_msg') AS INTEGER), 0) AS after
            FROM channel_members cm
            JOIN channels c ON c.id = cm.channel_id
            LEFT JOIN read_cursors rc ON rc.channel_id = cm.channel_id AND rc.user_id = cm.user_id
            WHERE cm.user_id = ?1 AND c.workspace_id = ?2
              AND json_valid(c.data) AND json_extract(c.data, '$.archived_at') IS NULL
            GROUP BY cm.channel_id) AS cursor)";
    const auto rows =
        state.db.read()->query<Id, std::int64_t>(sql, user_id, workspace_id, few_newer_messages);

    auto counts = Json::object();
    for (const auto& [channel_id, unread] : rows) counts[std::to_string(channel_id)] = unread;
    return counts;
}

}  // namespace vesk
