#pragma once

#include "handlers/handler.hpp"

// Presence lives in the user's record: `status`, `status_text` and `last_seen`.
namespace vesk {

RpcResult handle_presence_mark_connection(AppState& state, const Params& params);
RpcResult handle_presence_set_status_text(AppState& state, const Params& params);
/// The older name of `presence.set_status_text`.
RpcResult handle_presence_update(AppState& state, const Params& params);
RpcResult handle_presence_list(AppState& state, const Params& params);

}  // namespace vesk
