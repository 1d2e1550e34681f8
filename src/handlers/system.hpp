#pragma once

#include "handlers/handler.hpp"

// The four methods that need no caller and read no parameter.
namespace vesk {

RpcResult handle_rpc_health(AppState& state, const Params& params);
RpcResult handle_rpc_discover(AppState& state, const Params& params);
RpcResult handle_system_ping(AppState& state, const Params& params);
RpcResult handle_system_metrics(AppState& state, const Params& params);

}  // namespace vesk
