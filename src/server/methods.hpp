#pragma once

#include <map>

#include "handlers/handler.hpp"

namespace vesk {

/// Every method of the API, by name.
const std::map<std::string_view, Handler>& method_table();

/// Calls the method's handler. A fault that the handler throws becomes `RpcError::Internal`.
RpcResult dispatch_rpc(AppState& state, std::string_view method, const Params& params);

}  // namespace vesk
