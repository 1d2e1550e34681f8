#pragma once

#include "handlers/handler.hpp"

namespace vesk {

/// Tells a channel's members that the caller started or stopped typing. Stores nothing.
RpcResult handle_typing_relay(AppState& state, const Params& params);

}  // namespace vesk
