#pragma once

#include "core/src/record.hpp"
#include "core/src/result.hpp"
#include "openrpc/src/error.hpp"

// The JSON-RPC 2.0 request and reply, as a client writes and reads them.
namespace vesk_rpc {

/// `params` is JSON text.
std::string serialize_json_rpc_request(std::string_view method, std::string_view params,
                                       std::uint64_t id);

/// The reply's `result`. Its `jsonrpc` and `id` must be well formed, but are compared with nothing.
ClientResult<vesk::Json> result_of_response(std::string_view body);

template <vesk::Record Output>
ClientResult<Output> parse_json_rpc_response(std::string_view body) {
    const auto result = TRY(result_of_response(body));
    auto output = vesk::decode_record<Output>(result);
    if (output) return *std::move(output);
    return client_error(RpcClientError::Kind::Deserialization,
                        "Failed to deserialize result: " + output.error());
}

}  // namespace vesk_rpc
