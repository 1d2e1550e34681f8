#include "openrpc/src/message.hpp"

#include <fmt/format.h>

#include "core/src/record_reader.hpp"
#include "core/src/text.hpp"

namespace vesk_rpc {
namespace {

using namespace vesk;
using enum RpcClientError::Kind;

struct JsonRpcError {
    std::int64_t code;
    std::string message;
    std::optional<Json> data;

    static constexpr auto layout() {
        return Layout{
            "JsonRpcError",
            Strictness::tolerant,
            Field{"code", &JsonRpcError::code},
            Field{"message", &JsonRpcError::message},
            Field{"data", &JsonRpcError::data},
        };
    }
};

struct JsonRpcResponse {
    std::string jsonrpc;
    std::optional<Json> result;
    std::optional<JsonRpcError> error;
    std::uint64_t id;

    static constexpr auto layout() {
        return Layout{
            "JsonRpcResponse",
            Strictness::tolerant,
            Field{"jsonrpc", &JsonRpcResponse::jsonrpc},
            Field{"result", &JsonRpcResponse::result},
            Field{"error", &JsonRpcResponse::error},
            Field{"id", &JsonRpcResponse::id},
        };
    }
};

}  // namespace

std::string serialize_json_rpc_request(std::string_view method, std::string_view params,
                                       std::uint64_t id) {
    return OrderedObject()
        .add("jsonrpc", "2.0")
        .add("method", method)
        .add_json_text("params", params)
        .add("id", id)
        .finish();
}

ClientResult<Json> result_of_response(std::string_view body) {
    if (const auto fault = utf8_error(body)) {
        return client_error(Deserialization, "Response is not valid UTF-8: " + *fault);
    }
    auto response = read_record<JsonRpcResponse>(body);
    if (!response) {
        return client_error(Deserialization, "Failed to parse response: " + response.error());
    }

    if (const auto& error = response->error) {
        const auto data = error->data ? fmt::format(" (data: {})", json_text(*error->data)) : "";
        return client_error(Rpc, fmt::format("{}: {}{}", error->code, error->message, data));
    }
    if (!response->result) {
        return client_error(InvalidResponse, "Response contains neither result nor error");
    }
    return *std::move(response->result);
}

}  // namespace vesk_rpc
