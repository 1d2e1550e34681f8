/*
 * Pins and unpins messages and lists the pins of a channel. Both changes run through `set_pinned`,
 * which checks, saves, logs and then publishes. Whether a message is pinned is kept in its JSON
 * record, and the count for the cap and the list share one SQL condition, so they agree on what a
 * pin is.
 */
#include "handlers/activity.hpp"
#include "handlers/membership.hpp"
#include "handlers/message.hpp"
#include "handlers/message/records.hpp"
#include "handlers/publish.hpp"

namespace vesk {
namespace {

// Also the LIMIT of the list, so a channel that is at the cap still gets all its pins back.
constexpr std::int64_t pin_cap = 100;

/// Picks the channel's entries of the index of pins, which holds only pinned live messages.
constexpr std::string_view pinned_in_channel = R"(
    messages INDEXED BY idx_messages_pinned
    WHERE channel_id = ?1
      AND CASE WHEN json_valid(data)
               THEN json_extract(data, '$.pinned') = 1 AND json_extract(data, '$.deleted_at') IS NULL
          END)";

/// Counted under the writer's lock, so that pins that race cannot pass the cap together.
Result<> require_room_to_pin(Connection& db, const Json& message) {
    // Pinning a pinned message again adds nothing to the count, so it must also work in a full
    // channel.
    if (member(message, "pinned") == true) return {};
    const auto channel_id = id_at(message, "channel_id").value_or(0);
    static const auto count_sql = fmt::format("SELECT COUNT(*) FROM {}", pinned_in_channel);
    const auto pins = attempt([&] { return db.query_one<std::int64_t>(count_sql, channel_id); });
    // With 99 pins there is room for one more; with 100 the answer is a conflict. A count that
    // fails is taken as 0 and does not stop the pin.
    if (pins.value_or(0) < pin_cap) return {};
    return RpcError::Conflict(
        fmt::format("channel has reached the {} pin cap — unpin something first", pin_cap));
}

RpcResult set_pinned(AppState& state, const Params& params, bool pinned) {
    const auto id = TRY(params.required_id("id"));
    const auto caller = params.lenient_caller();
    const auto db = state.db.lock();
    // Loads deleted messages too. The flag can be set on one, but `pinned_in_channel` leaves it
    // out of the count and the list.
    auto message = TRY(load_message(*db, id));
    TRY(require_message_reader(*db, caller, message));
    if (pinned) TRY(require_room_to_pin(*db, message));

    message["pinned"] = pinned;
    message["pinned_by"] = caller;
    // `pinned_by` is thus present only while the message is pinned.
    if (!pinned) message.erase("pinned_by");
    const auto channel_id = id_at(message, "channel_id");
    Transaction tx{*db};
    save_record(*db, Table::messages, id, message);
    // Shares the transaction with the record, so neither is kept without the other.
    log_activity(*db, activity_workspace(*db, Table::channels, channel_id), caller,
                 pinned ? "message.pin" : "message.unpin",
                 {{"channel_id", channel_id}, {"id", id}});
    tx.commit();

    if (channel_id) {
        fanout_publish(state, *db, FanoutAudience::Channel{*channel_id},
                       FanoutEvent::MessagePinUpdated(id, *channel_id, pinned));
    }
    return Json{{"id", id}, {"pinned", pinned}};
}

}  // namespace

RpcResult handle_message_pin(AppState& state, const Params& params) {
    return set_pinned(state, params, true);
}

RpcResult handle_message_unpin(AppState& state, const Params& params) {
    return set_pinned(state, params, false);
}

RpcResult handle_message_list_pinned(AppState& state, const Params& params) {
    const auto channel_id = TRY(params.required_id("channel_id"));
    const auto db = state.db.read();
    TRY(require_message_channel_member(*db, params.lenient_caller(), channel_id));
    // Sorted by the time of the message, not by when it was pinned. The text is built once, since
    // only the bound values differ between calls.
    static const auto sql = fmt::format(
        "SELECT data FROM {} ORDER BY created_at DESC, id DESC LIMIT ?2", pinned_in_channel);
    return parse_records(db->query<std::string>(sql, channel_id, pin_cap));
}

}  // namespace vesk
