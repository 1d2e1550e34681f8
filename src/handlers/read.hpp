#pragma once

#include "handlers/handler.hpp"

// Read cursors. A user reads and moves only their own, so no membership is tested.
namespace vesk {

RpcResult handle_read_mark(AppState& state, const Params& params);
RpcResult handle_read_get(AppState& state, const Params& params);
RpcResult handle_read_unread_counts(AppState& state, const Params& params);

}  // namespace vesk
