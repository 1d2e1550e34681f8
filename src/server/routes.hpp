#pragma once

#include "app/app_state.hpp"
#include "server/http.hpp"

namespace vesk {

/// The OpenRPC document that the build embedded.
Json api_document();

/// Answers a request on rpc.sock.
HttpResponse route(AppState& state, HttpRequest request);

}  // namespace vesk
