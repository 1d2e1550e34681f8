/*
 * Passes a caller's "started typing" or "stopped typing" on to the audience of a channel. The
 * event is built before the database lock is taken, so a bad kind is refused without waiting for
 * it.
 */
#include "handlers/typing.hpp"

#include <utility>

#include "handlers/auth.hpp"
#include "handlers/message.hpp"
#include "handlers/publish.hpp"

namespace vesk {
namespace {

// A missing kind is read as an empty string and so ends in the same error as an unknown one. A
// missing user_name is sent as an empty string.
Result<FanoutEvent> typing_event(const Params& params, Id channel_id, Id user_id) {
    const auto kind = params.text("kind").value_or("");
    if (kind == "stop") return FanoutEvent::TypingStop(channel_id, user_id);
    if (kind == "start") {
        return FanoutEvent::TypingStart(channel_id, user_id, params.text("user_name").value_or(""));
    }
    return invalid_field("kind", "invalid",
                         fmt::format("invalid kind {}; expected 'start' or 'stop'", kind));
}

}  // namespace

RpcResult handle_typing_relay(AppState& state, const Params& params) {
    const auto caller = params.caller();
    if (!caller) return RpcError::Unauthenticated();
    const auto channel_id = TRY(params.required_id("channel_id"));
    const auto event = TRY(typing_event(params, channel_id, *caller));

    const auto db = state.db.lock();
    // An id too large for int64 cannot be a SQLite row id, so it is not looked up. The posting
    // check applies just to a channel that is found.
    if (!is_dev_mode() && std::in_range<std::int64_t>(channel_id)) {
        const auto channel = find_record(*db, Table::channels, channel_id);
        if (channel) TRY(require_may_post(*db, *caller, channel_id, *channel));
    }
    fanout_publish(state, *db, FanoutAudience::Channel{channel_id}, event);
    return Json{{"ok", true}};
}

}  // namespace vesk
