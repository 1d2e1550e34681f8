#pragma once

#include "core/src/json.hpp"
#include "server/http.hpp"

namespace vesk {

/// The JSON body of POST /rpc, or the response that rejects it. A body may hold 2 MiB, not counting
/// the `data` text of an `attachment.upload`. Takes the bytes out of the request.
std::expected<Json, HttpResponse> decode_json_body(HttpRequest& request);

}  // namespace vesk
