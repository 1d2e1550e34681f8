#pragma once

#include "handlers/handler.hpp"

// People whom vesk_proxy knows but who have no local user yet.
namespace vesk {

RpcResult handle_palisk_users_available(AppState& state, const Params& params);
RpcResult handle_palisk_users_claim_federated(AppState& state, const Params& params);

/// Gives the proxy's user a local one, unless it has one. The database lock must not be held.
RpcResult claim_federated_user(AppState& state, std::string_view username);

}  // namespace vesk
