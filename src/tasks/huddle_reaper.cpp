/*
 * Finds huddles that the database still counts as running and ends those whose LiveKit room is
 * empty. A pass reads the candidates, asks LiveKit about each one, and only then takes the
 * database lock again to end a huddle in a transaction. Things can change between these steps, so
 * the last one reads the record afresh and compares join times with a time noted before the poll.
 * Trouble with one huddle is logged, and the pass goes on to the next.
 */
#include "tasks/huddle_reaper.hpp"

#include "handlers/huddle.hpp"
#include "handlers/publish.hpp"
#include "handlers/room.hpp"
#include "tasks/panic_guard.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::huddle_reaper"};
// Counted from the creation of the huddle, not from its last activity, so a busy older huddle is
// polled at each pass too.
constexpr std::chrono::seconds stale_after{300};

struct StaleHuddle {
    Id id;
    std::string livekit_room;
};

std::vector<StaleHuddle> list_stale_huddles(AppState& state) {
    // `json_extract` fails on malformed JSON, hence the `json_valid` test. A missing `ended_at`
    // and a null one both count as still running. Times are compared as text: at 12:10:00 the
    // bound is 12:05:00, so a huddle created at 12:04:59 is listed and one created at 12:05:00 is
    // not.
    constexpr std::string_view sql = R"(
        SELECT data FROM rooms
        WHERE json_valid(data) AND json_extract(data, '$.kind') = 'huddle'
          AND json_extract(data, '$.ended_at') IS NULL
          AND json_extract(data, '$.created_at') < ?1)";
    // The lock is a temporary that ends with this statement, so parsing and the later polls run
    // without it.
    const auto rows = state.db.lock()->query<std::string>(sql, utc_text(utc_now() - stale_after));

    std::vector<StaleHuddle> huddles;
    for (const auto& row : rows) {
        const auto record = parse_json(row);
        if (!record) {
            log.warn("huddle reaper: malformed room data, skipping: " + record.error());
            continue;
        }
        // A missing id becomes 0 and a missing room name becomes empty, so one test below covers
        // both. Such a row is skipped without costing the others their turn.
        const auto id = id_at(*record, "id").value_or(0);
        const auto livekit_room = text_at(*record, "livekit_room").value_or("");
        if (id == 0 || livekit_room.empty()) {
            log.warn(fmt::format(
                "huddle reaper: skipping active-huddle row with missing id or livekit_room "
                "(id={}, livekit_room={})",
                id, livekit_room));
            continue;
        }
        huddles.push_back({id, std::string(livekit_room)});
    }
    return huddles;
}

/// Removes those who joined before LiveKit was asked. False when somebody has joined since.
bool reap_ghosts(Connection& db, Id id, const std::string& poll_time) {
    // The comparison is strict: with a poll at 12:00:05, a row from 12:00:04 goes and one from
    // 12:00:05 stays. A row without `joined_at` stays as well, since a comparison with NULL is not
    // true, and so keeps the huddle running.
    const auto reaped = db.execute(
        "DELETE FROM room_participants WHERE room_id = ?1 AND json_extract(data, '$.joined_at') < "
        "?2",
        id, poll_time);
    if (reaped > 0) {
        log.info(fmt::format(
            "huddle reaper: room {} — reaped {} ghost participant row(s) (joined before {})", id,
            reaped, poll_time));
    }
    const auto living = count_participants(db, id);
    if (living > 0) {
        log.warn(fmt::format(
            "huddle reaper: room {} has {} live joiner(s) that arrived after the LiveKit poll — "
            "not ending",
            id, living));
    }
    return living == 0;
}

void flip_anchor(Connection& db, Id id, const Json& huddle) {
    const auto anchor_id = id_at(huddle, "thread_message_id");
    if (!anchor_id) return;
    try {
        flip_anchor_to_ended(db, *anchor_id, huddle);
    } catch (const std::exception& error) {
        log.error(
            fmt::format("huddle reaper: rolling back force-end of room {} — anchor flip failed: {}",
                        id, describe(error)));
        // Thrown on, so that `force_end_huddle` never reaches its commit: the room and its anchor
        // message change together or not at all.
        throw;
    }
}

void force_end_huddle(AppState& state, Id id, const std::string& poll_time) {
    const auto db = state.db.lock();
    auto huddle = find_record(*db, Table::rooms, id);
    if (!huddle) {
        log.warn(fmt::format("huddle reaper: room {} disappeared before we could end it", id));
        return;
    }
    // Somebody else may have ended the huddle between the listing and this lock.
    if (text_at(*huddle, "ended_at")) return;

    Transaction tx{*db};
    // Leaving without a commit undoes the removals as well, so a huddle with a living joiner stays
    // as it was.
    if (!reap_ghosts(*db, id, poll_time)) return;
    end_room(*db, id, *huddle);
    flip_anchor(*db, id, *huddle);
    tx.commit();

    // Published after the commit, so nobody is told of an end that is then rolled back. A huddle
    // without a channel has no audience and is ended silently.
    if (const auto channel_id = id_at(*huddle, "channel_id")) {
        fanout_publish(state, *db, FanoutAudience::Channel{*channel_id},
                       FanoutEvent::HuddleEnded(id));
    }
    log.info(fmt::format("huddle reaper: force-ended room {} (distinct_joiners={})", id,
                         joiner_count(*huddle)));
}

void end_if_abandoned(AppState& state, const RoomServiceClient& livekit,
                      const StaleHuddle& huddle) {
    // Must be taken before the request. Taken afterwards, it would be later than the join of
    // somebody who arrived while LiveKit was answering, and that person would be removed as a
    // ghost.
    const auto poll_time = utc_now_text();
    const auto participants = livekit.list_participants(huddle.livekit_room);
    // No answer is not an empty room, so the huddle is left for a later pass.
    if (!participants) {
        log.warn(fmt::format("huddle reaper: list_participants({}) failed, skipping: {}",
                             huddle.livekit_room, participants.error()));
        return;
    }
    if (*participants > 0) return;

    log.info(fmt::format("huddle reaper: room {} ({}) is empty in LiveKit — reconciling ghosts",
                         huddle.id, huddle.livekit_room));
    // The exception stops here, so that the remaining huddles of the pass still get their turn.
    if (const auto ended = attempt([&] { force_end_huddle(state, huddle.id, poll_time); });
        !ended) {
        log.error(fmt::format("huddle reaper: force_end_huddle({}) failed: {}", huddle.id,
                              ended.error()));
    }
}

}  // namespace

void huddle_reaper_pass(AppState& state, const RoomServiceClient& livekit) {
    const auto huddles = attempt([&] { return list_stale_huddles(state); });
    if (!huddles) {
        log.error("huddle reaper: pass failed: " + huddles.error());
        return;
    }
    if (huddles->empty()) log.debug("huddle reaper: no active huddles");
    for (const auto& huddle : *huddles) end_if_abandoned(state, livekit, huddle);
}

std::jthread spawn_huddle_reaper(AppState& state, std::chrono::milliseconds period) {
    if (!state.livekit) {
        log.info("huddle reaper: LiveKit not configured — reaper disabled");
        return {};
    }
    const auto base_url = room_service_url(state.livekit->url);
    if (!base_url) {
        log.error(fmt::format(
            "huddle reaper: LIVEKIT_URL='{}' does not start with ws:// or wss:// — reaper "
            "disabled. Ghost-participant cleanup will not run.",
            state.livekit->url));
        return {};
    }

    // The period is cut to whole seconds for the log: 1500 ms shows as 1s.
    log.info(fmt::format("huddle reaper: running every {}s against {}",
                         std::chrono::duration_cast<std::chrono::seconds>(period).count(),
                         *base_url));
    const RoomServiceClient livekit{.base_url = *base_url, .config = *state.livekit};
    // The client is copied into the loop, but the state is only referred to and must outlive the
    // returned thread.
    return spawn_guarded_loop("huddle_reaper", period,
                              [&state, livekit] { huddle_reaper_pass(state, livekit); });
}

}  // namespace vesk
