/*
 * Starts a huddle or returns the one already running, and admits users to it with a LiveKit token.
 * A start checks membership, looks for a running huddle, creates one if there is none, and then
 * publishes it to the channel. A join checks the room and the membership, mints the token, and
 * records the participant last. Both keep the database lock from the first check to the publish,
 * so two starts cannot both find the channel empty and each create a huddle.
 */
#include <algorithm>

#include "handlers/huddle.hpp"
#include "handlers/huddle/lookup.hpp"
#include "handlers/membership.hpp"
#include "handlers/publish.hpp"
#include "handlers/room.hpp"
#include "livekit/token.hpp"

namespace vesk {
namespace {

// Gives a usable name in every case, because a missing name should not stop a start or a join. No
// user gives "Someone"; for user 7, a failed query, a missing row or an empty name gives "User 7",
// each with its own log line.
std::string resolve_display_name(Connection& db, Caller user_id) {
    if (!user_id) return "Someone";
    // Three layers can be empty here: the attempt when the query fails, the outer optional when
    // there is no row, and the inner one when the name is NULL.
    const auto row = attempt([&] {
        return db.query_first<std::optional<std::string>>(
            "SELECT json_extract(data, '$.name') FROM users WHERE id = ?1", user_id);
    });
    if (!row) {
        huddle_log.error(
            fmt::format("DB error resolving display name for user {}: {}", *user_id, row.error()));
    } else if (!row->has_value()) {
        huddle_log.warn(fmt::format("User {} not found while resolving display name", *user_id));
    } else if (auto name = row->value().value_or(""); !name.empty()) {
        return name;
    } else {
        huddle_log.warn(
            fmt::format("User {} has no name in data blob; using placeholder", *user_id));
    }
    return fmt::format("User {}", *user_id);
}

std::optional<Json> running_huddle(Connection& db, Id channel_id, Caller caller) {
    const auto rows = attempt([&] { return running_huddle_rows(db, channel_id); });
    // A failed lookup counts as no running huddle, so the start goes on to create one. Rows come
    // newest first, so the front is the latest huddle.
    if (!rows || rows->empty()) return std::nullopt;
    auto huddle = parse_record(rows->front());
    huddle_log.info("huddle.start: returning existing active huddle",
                    {{"huddle_event", "start_idempotent"},
                     {"channel_id", channel_id},
                     {"room_id", id_at(huddle, "id").value_or(0)},
                     {"caller_id", caller.value_or(0)}});
    return std::make_optional(std::move(huddle));
}

Json create_huddle(Connection& db, Id channel_id, Caller creator) {
    const auto workspace_id = workspace_column(db, Table::channels, channel_id);
    const auto creator_name = resolve_display_name(db, creator);
    const auto now = utc_now_text();

    // The anchor, the reserved room and its record commit together, so a failure leaves no anchor
    // without a huddle. The anchor is posted first because the record carries its id.
    Transaction tx{db};
    const auto anchor_id = post_anchor(db, channel_id, creator, creator_name, now);
    const auto id = reserve_room(db, workspace_id, now);
    // The id must be reserved before the record is built, as the record holds it twice: room 12
    // gets the LiveKit room "huddle-12". The null `ended_at` is what marks the huddle as running.
    Json huddle = {
        {"id", id},
        {"kind", "huddle"},
        {"workspace_id", workspace_id},
        {"channel_id", channel_id},
        {"livekit_room", fmt::format("huddle-{}", id)},
        {"status", "active"},
        {"created_by", creator},
        {"creator_name", creator_name},
        {"thread_message_id", anchor_id},
        {"created_at", now},
        {"ended_at", nullptr},
    };
    save_record(db, Table::rooms, id, huddle);
    tx.commit();

    huddle_log.info("huddle.start: new huddle created", {{"huddle_event", "start"},
                                                         {"channel_id", channel_id},
                                                         {"room_id", id},
                                                         {"thread_message_id", anchor_id},
                                                         {"creator_id", creator.value_or(0)},
                                                         {"creator_name", creator_name}});
    return huddle;
}

RpcResult load_joinable_huddle(Connection& db, Id id) {
    auto huddle = find_record(db, Table::rooms, id);
    if (!huddle) return RpcError::NotFound(fmt::format("Huddle room {} does not exist", id));
    TRY(require_huddle(id, *huddle));
    // A running huddle has a null `ended_at`, which is not text and so passes.
    if (text_at(*huddle, "ended_at")) return RpcError::Conflict("Huddle has ended");
    return *std::move(huddle);
}

// Keeps two records of the user: the participant row, which a leave removes, and `joiner_ids`,
// which a leave does not touch. The first tells who is present, the second who has ever joined.
void record_join(Connection& db, Id id, Json& huddle, Id user_id) {
    Transaction tx{db};
    // Joining again renews `joined_at`, by which the reaper tells the living from ghosts.
    db.execute(
        "INSERT OR REPLACE INTO room_participants (room_id, user_id, data) VALUES (?1, ?2, ?3)", id,
        user_id, participant_record(id, user_id));
    // User 7 joining, leaving and joining again stays a single entry, so the count on the ended
    // anchor is of people, not of joins. `huddle` is changed in place, which lets the caller log
    // and publish the new list.
    if (auto joiners = ids_in(member(huddle, "joiner_ids"));
        std::ranges::count(joiners, user_id) == 0) {
        joiners.push_back(user_id);
        huddle["joiner_ids"] = joiners;
        save_record(db, Table::rooms, id, huddle);
    }
    tx.commit();
}

}  // namespace

RpcResult handle_huddle_start(AppState& state, const Params& params) {
    const auto channel_id = TRY(require_int_param(params, "channel_id"));
    const auto caller = someone(params.lenient_caller());
    if (!state.livekit) {
        return RpcError::Conflict(
            "Huddle feature not configured on this server (LIVEKIT_* not set)");
    }

    const auto db = state.db.lock();
    TRY(require_channel_member(*db, caller, channel_id));
    // Starting twice is no error: the second caller gets the running huddle, and `created_by` is
    // ignored. That parameter matters just when a huddle is created without a known caller.
    auto running = running_huddle(*db, channel_id, caller);
    auto huddle =
        running ? *std::move(running)
                : create_huddle(*db, channel_id, caller ? caller : params.lenient_id("created_by"));

    // The anchor is attached after the record is saved, so it travels in the answer and the event
    // but is not stored with the room.
    attach_huddle_anchor(*db, huddle);
    fanout_publish(state, *db, FanoutAudience::Channel{channel_id},
                   FanoutEvent::HuddleStartedOrJoined(huddle));
    return huddle;
}

RpcResult handle_huddle_join(AppState& state, const Params& params) {
    const auto id = TRY(require_int_param(params, "room_id"));
    const auto user_id = TRY(require_self_user_id(params));
    if (!state.livekit) {
        return RpcError::Conflict(
            "Huddle feature not configured on this server (LIVEKIT_* env vars missing)");
    }

    const auto db = state.db.lock();
    auto huddle = TRY(load_joinable_huddle(*db, id));
    const auto channel_id = TRY(huddle_channel(id, huddle));
    TRY(require_channel_member(*db, params.lenient_caller(), channel_id));

    const auto livekit_room = text_at(huddle, "livekit_room");
    // The token is bound to this room name, so a record without one cannot be joined and is
    // reported as an internal error.
    if (!livekit_room) {
        return RpcError::Internal(fmt::format("Huddle room {} blob has no livekit_room", id));
    }
    // Minting comes before `record_join`, so a failed token leaves no participant behind. The user
    // id in text form is the identity, and the display name goes beside it.
    const auto token = mint_livekit_token(*state.livekit, *livekit_room, std::to_string(user_id),
                                          resolve_display_name(*db, user_id));
    if (!token) return RpcError::Internal("failed to generate LiveKit token: " + token.error());

    // Must precede the log and the event below, which read the updated `joiner_ids`.
    record_join(*db, id, huddle, user_id);
    huddle_log.info("huddle.join: participant added", {{"huddle_event", "join"},
                                                       {"room_id", id},
                                                       {"channel_id", channel_id},
                                                       {"user_id", user_id},
                                                       {"distinct_joiners", joiner_count(huddle)}});
    fanout_publish(state, *db, FanoutAudience::Channel{channel_id},
                   FanoutEvent::HuddleStartedOrJoined(huddle));
    return Json{
        {"room_id", id},   {"user_id", user_id},           {"livekit_room", livekit_room},
        {"token", *token}, {"ws_url", state.livekit->url},
    };
}

}  // namespace vesk
