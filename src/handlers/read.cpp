#include "handlers/read.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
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

/// One of the reader's channels, and the id after which its messages are unread.
struct ChannelPosition {
    Id id;
    std::int64_t after;
};

struct Positions {
    std::vector<ChannelPosition> channels;
    /// The newest message of all, so that every channel is counted up to the same one.
    std::int64_t newest;
};

Positions read_positions(Connection& db, Id user_id, Id workspace_id) {
    constexpr std::string_view sql = R"(
        SELECT cm.channel_id,
               COALESCE(CAST(json_extract(rc.data, '$.last_read_msg') AS INTEGER), 0)
        FROM channel_members cm
        JOIN channels c ON c.id = cm.channel_id
        LEFT JOIN read_cursors rc ON rc.channel_id = cm.channel_id AND rc.user_id = cm.user_id
        WHERE cm.user_id = ?1 AND c.workspace_id = ?2
          AND json_valid(c.data) AND json_extract(c.data, '$.archived_at') IS NULL
        GROUP BY cm.channel_id)";
    const auto [oldest, newest] = db.query_one<std::int64_t, std::int64_t>(
        "SELECT COALESCE(min(id), 1), COALESCE(max(id), 0) FROM messages");
    Positions positions{.channels = {}, .newest = newest};
    // Below the oldest message, a cursor counts everything alike.
    const auto floor = oldest > std::numeric_limits<std::int64_t>::min() ? oldest - 1 : oldest;
    for (const auto& [id, after] : db.query<Id, std::int64_t>(sql, user_id, workspace_id)) {
        positions.channels.push_back({id, std::max(after, floor)});
    }
    return positions;
}

/// The unread messages of a channel among the ids in (from, to]. Reading them by id visits every
/// message of the range; the channel's index visits every message of the channel, but only those
/// in the range are read.
std::int64_t count_range(Connection& db, Id channel_id, std::int64_t from, std::int64_t to,
                         bool by_id) {
    constexpr std::string_view by_id_sql = R"(
        SELECT COUNT(*) FROM messages m NOT INDEXED
        WHERE m.id > ?2 AND m.id <= ?3 AND m.channel_id = ?1 AND COALESCE(m.thread_id, 0) = 0
          AND json_valid(m.data) AND json_extract(m.data, '$.deleted_at') IS NULL)";
    constexpr std::string_view by_channel_sql = R"(
        SELECT COUNT(*) FROM messages m INDEXED BY idx_messages_channel
        WHERE m.channel_id = ?1 AND m.id > ?2 AND m.id <= ?3 AND COALESCE(m.thread_id, 0) = 0
          AND json_valid(m.data) AND json_extract(m.data, '$.deleted_at') IS NULL)";
    return db.query_one<std::int64_t>(by_id ? by_id_sql : by_channel_sql, channel_id, from, to);
}

/// How long one step of a count may take, so that no snapshot lives long.
constexpr auto step_time = std::chrono::milliseconds(40);

/// The next range of ids to count: wider while the steps are quick, narrower when they are slow.
std::uint64_t next_span(std::uint64_t span, std::chrono::steady_clock::duration took) {
    const auto factor =
        std::clamp(std::chrono::duration<double>(step_time) /
                       std::max<std::chrono::duration<double>>(took, step_time / 16),
                   0.5, 4.0);
    return std::max<std::uint64_t>(few_newer_messages,
                                   static_cast<std::uint64_t>(static_cast<double>(span) * factor));
}

/// A long history is counted in ranges of ids, each of about `step_time`, so that the count gives
/// way to a new snapshot between them. A message sent after the count began is not counted, and
/// one deleted meanwhile is counted if its range was counted before.
std::int64_t count_unread(Database::Reader& db, const ChannelPosition& channel,
                          std::int64_t newest) {
    std::int64_t unread = 0;
    std::uint64_t span = few_newer_messages;
    bool dense = false;
    for (auto from = channel.after; from < newest;) {
        // Unsigned, because ids may lie further apart than a signed number reaches.
        const auto step =
            std::min(span, static_cast<std::uint64_t>(newest) - static_cast<std::uint64_t>(from));
        const auto to = static_cast<std::int64_t>(static_cast<std::uint64_t>(from) + step);
        db.keep_snapshot_short();
        const auto began = std::chrono::steady_clock::now();
        const auto counted =
            count_range(*db, channel.id, from, to, dense || step <= few_newer_messages);
        unread += counted;
        // Where the channel holds a good share of the range, its index would only add a walk.
        dense = static_cast<std::uint64_t>(counted) * 8 >= step;
        span = next_span(span, std::chrono::steady_clock::now() - began);
        from = to;
    }
    return unread;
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
    auto db = state.db.read();
    const auto [channels, newest] = read_positions(*db, user_id, workspace_id);
    auto counts = Json::object();
    for (const auto& channel : channels) {
        counts[std::to_string(channel.id)] = count_unread(db, channel, newest);
    }
    return counts;
}

}  // namespace vesk
