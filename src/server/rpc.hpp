#pragma once

#include "app/app_state.hpp"

namespace vesk {

/// Turns one request body into its JSON-RPC reply: finds the caller, charges the rate limiter,
/// dispatches, and counts and logs the outcome. There are no batches and no notifications.
Json handle_rpc_request(AppState& state, Json body, std::optional<std::string_view> identity);

}  // namespace vesk
