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

/// The most ids that one step of a count spans, and so the most entries of the index that it walks:
/// about 40 ms of work, so that no snapshot lives long.
constexpr std::int64_t step_ids = 1 << 18;

/// The unread messages of one channel, counted from the index of live messages: those with no
/// thread and those with thread 0, each in steps of ids with a snapshot of their own. An id names
/// the same message for good, so each is counted once; one deleted while the count runs is counted
/// if its step came first. A step begins at the next message there is, so gaps cost nothing.
class UnreadCount {
public:
    UnreadCount(Database::Reader& db, Id channel_id, std::int64_t after, std::int64_t newest)
        : db_(db), channel_id_(channel_id), after_(after), newest_(newest) {}

    std::int64_t total() { return in_thread(std::nullopt) + in_thread(0); }

private:
    std::int64_t in_thread(std::optional<std::int64_t> thread_id) {
        static const auto next_sql = fmt::format(R"(
            SELECT min(id) FROM {}
              AND channel_id = ?1 AND thread_id IS ?2 AND id > ?3 AND id <= ?4)",
                                                 live_messages);
        static const auto count_sql = fmt::format(R"(
            SELECT COUNT(*) FROM {}
              AND channel_id = ?1 AND thread_id IS ?2 AND id BETWEEN ?3 AND ?4)",
                                                  live_messages);
        std::int64_t unread = 0;
        for (auto after = after_; after < newest_;) {
            db_.keep_snapshot_short();
            const auto next = db_->query_one<std::optional<std::int64_t>>(
                next_sql, channel_id_, thread_id, after, newest_);
            if (!next) break;
            // Unsigned, because ids may lie further apart than a signed number reaches.
            const auto last =
                static_cast<std::uint64_t>(newest_) - static_cast<std::uint64_t>(*next) < step_ids
                    ? newest_
                    : *next + step_ids - 1;
            unread += db_->query_one<std::int64_t>(count_sql, channel_id_, thread_id, *next, last);
            after = last;
        }
        return unread;
    }

    Database::Reader& db_;
    const Id channel_id_;
    const std::int64_t after_;
    const std::int64_t newest_;
};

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
    constexpr std::string_view channels_sql = R"(
        SELECT cm.channel_id,
               COALESCE(CAST(json_extract(rc.data, '$.last_read_msg') AS INTEGER), 0)
        FROM channel_members cm
        JOIN channels c ON c.id = cm.channel_id
        LEFT JOIN read_cursors rc ON rc.channel_id = cm.channel_id AND rc.user_id = cm.user_id
        WHERE cm.user_id = ?1 AND c.workspace_id = ?2
          AND json_valid(c.data) AND json_extract(c.data, '$.archived_at') IS NULL
        GROUP BY cm.channel_id)";
    auto db = state.db.read();
    // Every channel is counted up to the same message, the newest when the count began.
    const auto newest = db->query_one<std::int64_t>("SELECT COALESCE(max(id), 0) FROM messages");
    auto counts = Json::object();
    for (const auto& [channel_id, after] :
         db->query<Id, std::int64_t>(channels_sql, user_id, workspace_id)) {
        counts[std::to_string(channel_id)] = UnreadCount(db, channel_id, after, newest).total();
    }
    return counts;
}

}  // namespace vesk
