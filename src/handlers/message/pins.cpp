#include "handlers/activity.hpp"
#include "handlers/membership.hpp"
#include "handlers/message.hpp"
#include "handlers/message/records.hpp"
#include "handlers/publish.hpp"

namespace vesk {
namespace {

constexpr std::int64_t pin_cap = 100;

/// The channel's pinned live messages, newest first, up to the cap.
std::vector<std::string> pinned_rows(Connection& db, Id channel_id) {
    // No index knows about pins. The text search spares parsing the messages that were never
    // pinned.
    constexpr std::string_view sql = R"(
        SELECT data FROM messages
        WHERE channel_id = ?1 AND instr(data, '"pinned"') AND json_valid(data)
          AND json_extract(data, '$.pinned') = 1 AND json_extract(data, '$.deleted_at') IS NULL
        ORDER BY created_at DESC, id DESC LIMIT ?2)";
    return db.query<std::string>(sql, channel_id, pin_cap);
}

Result<> require_room_to_pin(Connection& db, const Json& message) {
    if (member(message, "pinned") == true) return {};
    const auto channel_id = id_at(message, "channel_id").value_or(0);
    const auto pins = attempt([&] { return std::ssize(pinned_rows(db, channel_id)); });
    if (pins.value_or(0) < pin_cap) return {};
    return RpcError::Conflict(
        fmt::format("channel has reached the {} pin cap — unpin something first", pin_cap));
}

RpcResult set_pinned(AppState& state, const Params& params, bool pinned) {
    const auto id = TRY(params.required_id("id"));
    const auto caller = params.lenient_caller();
    const auto db = state.db.lock();
    auto message = TRY(load_message(*db, id));
    TRY(require_message_reader(*db, caller, message));
    if (pinned) TRY(require_room_to_pin(*db, message));

    message["pinned"] = pinned;
    message["pinned_by"] = caller;
    if (!pinned) message.erase("pinned_by");
    const auto channel_id = id_at(message, "channel_id");
    Transaction tx{*db};
    save_record(*db, Table::messages, id, message);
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
    return parse_records(pinned_rows(*db, channel_id));
}

}  // namespace vesk
