#include "handlers/read.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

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

/// How long one step of a count may take, so that no snapshot lives long.
constexpr auto step_time = std::chrono::milliseconds(40);

/// The unread messages of one channel, counted a page at a time in the order of its index on
/// (channel, time), each page with a snapshot of its own. Nothing moves in that order, since a
/// message's channel and time never change and messages are never removed, so each is counted
/// once. A page starts at a message and ends before another; naming them by id keeps the times
/// exactly as stored.
class UnreadCount {
public:
    UnreadCount(Database::Reader& db, Id channel_id, std::int64_t after, std::int64_t newest)
        : db_(db), channel_id_(channel_id), after_(after), newest_(newest) {}

    std::int64_t total() {
        if (after_ >= newest_) return 0;
        // A reader who is caught up has few messages after the cursor, and those are found by id.
        // Unsigned, because ids may lie further apart than a signed number reaches.
        if (static_cast<std::uint64_t>(newest_) - static_cast<std::uint64_t>(after_) <=
            few_newer_messages) {
            return count(recent_sql, after_, newest_);
        }
        auto unread = count(undated_sql, after_, newest_);
        for (auto start = find(first_sql); start;) {
            const auto end = find(next_sql, *start, page_size_);
            unread += end ? count(page_sql, *start, *end, after_, newest_)
                          : count(last_page_sql, *start, after_, newest_);
            start = end;
        }
        return unread;
    }

private:
    static constexpr std::string_view recent_sql = R"(
        SELECT COUNT(*) FROM messages m NOT INDEXED
        WHERE m.id > ?2 AND m.id <= ?3 AND m.channel_id = ?1 AND COALESCE(m.thread_id, 0) = 0
          AND json_valid(m.data) AND json_extract(m.data, '$.deleted_at') IS NULL)";
    static constexpr std::string_view undated_sql = R"(
        SELECT COUNT(*) FROM messages m INDEXED BY idx_messages_channel
        WHERE m.channel_id = ?1 AND m.created_at IS NULL AND m.id > ?2 AND m.id <= ?3
          AND COALESCE(m.thread_id, 0) = 0
          AND json_valid(m.data) AND json_extract(m.data, '$.deleted_at') IS NULL)";
    static constexpr std::string_view first_sql = R"(
        SELECT id FROM messages INDEXED BY idx_messages_channel
        WHERE channel_id = ?1 AND created_at IS NOT NULL ORDER BY created_at, id LIMIT 1)";
    static constexpr std::string_view next_sql = R"(
        SELECT id FROM messages INDEXED BY idx_messages_channel
        WHERE channel_id = ?1
          AND (created_at, id) >= (SELECT created_at, id FROM messages WHERE id = ?2)
        ORDER BY created_at, id LIMIT 1 OFFSET ?3)";
    static constexpr std::string_view page_sql = R"(
        SELECT COUNT(*) FROM messages m INDEXED BY idx_messages_channel
        WHERE m.channel_id = ?1
          AND (m.created_at, m.id) >= (SELECT created_at, id FROM messages WHERE id = ?2)
          AND (m.created_at, m.id) < (SELECT created_at, id FROM messages WHERE id = ?3)
          AND m.id > ?4 AND m.id <= ?5 AND COALESCE(m.thread_id, 0) = 0
          AND json_valid(m.data) AND json_extract(m.data, '$.deleted_at') IS NULL)";
    static constexpr std::string_view last_page_sql = R"(
        SELECT COUNT(*) FROM messages m INDEXED BY idx_messages_channel
        WHERE m.channel_id = ?1
          AND (m.created_at, m.id) >= (SELECT created_at, id FROM messages WHERE id = ?2)
          AND m.id > ?3 AND m.id <= ?4 AND COALESCE(m.thread_id, 0) = 0
          AND json_valid(m.data) AND json_extract(m.data, '$.deleted_at') IS NULL)";

    /// Each statement runs in a snapshot that is still young.
    template <class... Values>
    std::optional<std::int64_t> find(std::string_view sql, const Values&... values) {
        db_.keep_snapshot_short();
        return db_->query_first<std::int64_t>(sql, channel_id_, values...);
    }

    /// Sizes the next page by the time this one took.
    template <class... Values>
    std::int64_t count(std::string_view sql, const Values&... values) {
        const auto began = std::chrono::steady_clock::now();
        const auto counted = find(sql, values...).value_or(0);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
        const auto factor = std::clamp(
            step_time / std::max<std::chrono::duration<double>>(took, step_time / 16), 0.5, 2.0);
        page_size_ = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(static_cast<double>(page_size_) * factor), 256, 16384);
        return counted;
    }

    Database::Reader& db_;
    const Id channel_id_;
    const std::int64_t after_;
    const std::int64_t newest_;
    std::int64_t page_size_ = 4096;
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
