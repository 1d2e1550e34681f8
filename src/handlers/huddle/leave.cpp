/*
 * Takes a user out of a huddle and ends the huddle when nobody is left. Removal, count, ending and
 * the new anchor text share one transaction, and the channel hears of them after the commit, so no
 * event announces a change that was rolled back.
 */
#include "handlers/auth.hpp"
#include "handlers/huddle.hpp"
#include "handlers/huddle/lookup.hpp"
#include "handlers/publish.hpp"
#include "handlers/room.hpp"

namespace vesk {
namespace {

/// Ends the huddle and returns its rewritten anchor. Trouble with the anchor stops nobody leaving.
std::optional<Json> end_huddle(Connection& db, Id id, Json& huddle) {
    // Runs outside `attempt`, so a failure to end the room aborts the leave, while failures with
    // the anchor below are logged and give no anchor.
    end_room(db, id, huddle);
    const auto anchor_id = id_at(huddle, "thread_message_id");
    if (!anchor_id) return std::nullopt;

    if (const auto flipped = attempt([&] { flip_anchor_to_ended(db, *anchor_id, huddle); });
        !flipped) {
        huddle_log.error(fmt::format("Failed to flip huddle anchor {} to ended: {}", *anchor_id,
                                     flipped.error()));
        return std::nullopt;
    }
    // The reload passes over deleted messages, so a deleted anchor is rewritten above and still
    // reported as missing.
    auto anchor = attempt([&] { return load_anchor_message(db, *anchor_id); });
    if (anchor) return std::make_optional(*std::move(anchor));
    huddle_log.warn(
        fmt::format("Could not reload updated anchor {}: {}", *anchor_id, anchor.error()));
    return std::nullopt;
}

}  // namespace

RpcResult handle_huddle_leave(AppState& state, const Params& params) {
    const auto id = TRY(require_int_param(params, "room_id"));
    const auto user_id = TRY(require_self_user_id(params));

    const auto db = state.db.lock();
    auto huddle = load_record(*db, Table::rooms, id);
    // Dev mode skips the kind and permission checks, but the room must still exist and name its
    // channel.
    if (!is_dev_mode()) {
        TRY(require_huddle(id, huddle));
        TRY(require_may_leave_huddle(*db, id, huddle, user_id));
    }
    // Resolved before the transaction, so a room without a channel is refused with nobody removed.
    const FanoutAudience::Channel channel{TRY(huddle_channel(id, huddle))};

    Transaction tx{*db};
    remove_participant(*db, id, user_id);
    // The count has to follow the removal: the last of one participant leaves 0 and ends the
    // huddle.
    const bool is_empty = count_participants(*db, id) == 0;
    // A late leave on an ended huddle stops here; going on would end it again and rewrite the
    // anchor with a longer duration. Nothing is published.
    if (is_empty && has_ended(huddle)) {
        tx.commit();
        huddle_log.debug(
            "huddle.leave: no-op on already-ended huddle (non-participant leave, likely)",
            {{"room_id", id}});
        return Json{{"left", true}, {"ended", false}};
    }
    const auto anchor = is_empty ? end_huddle(*db, id, huddle) : std::nullopt;
    tx.commit();

    const bool anchor_missing = is_empty && !anchor;
    huddle_log.info("huddle.leave: participant left", {{"huddle_event", "leave"},
                                                       {"room_id", id},
                                                       {"user_id", user_id},
                                                       {"ended", is_empty},
                                                       {"anchor_missing", anchor_missing}});
    // Clients hear of the departure first and of the end second.
    fanout_publish(state, *db, channel, FanoutEvent::HuddleParticipantLeft(id, user_id));
    if (is_empty) fanout_publish(state, *db, channel, FanoutEvent::HuddleEnded(id));

    Json result = {{"left", true}, {"room_id", id}, {"ended", is_empty}};
    if (anchor) result["anchor"] = *anchor;
    if (anchor_missing) result["anchor_missing"] = true;
    return result;
}

}  // namespace vesk
