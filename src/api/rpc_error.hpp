#pragma once

#include <expected>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "core/src/json.hpp"
#include "core/src/result.hpp"

namespace vesk {

struct RpcError;

/// Converts to a failed `Result` of any type.
using Refusal = std::unexpected<RpcError>;

/// Why a request was refused. Each kind has a function of its name that makes the refusal.
struct RpcError {
    /// The values are the JSON-RPC codes.
    enum class Kind {
        Validation = -32602,
        Unauthenticated = -32001,
        PermissionDenied = -32002,
        NotFound = -32003,
        Conflict = -32004,
        RateLimited = -32005,
        MethodNotFound = -32601,
        InvalidRequest = -32600,
        Internal = -32603,
    };

    static Refusal Validation(std::string message, std::optional<Json> data = std::nullopt);
    static Refusal Unauthenticated();
    static Refusal PermissionDenied(std::string message);
    static Refusal NotFound(std::string message);
    static Refusal Conflict(std::string message);
    static Refusal RateLimited(std::uint64_t retry_after_ms);
    static Refusal MethodNotFound(std::string_view method);
    static Refusal InvalidRequest(std::string message);
    /// `chain` goes to the log. The client gets only a trace id that leads to it.
    static Refusal Internal(std::string chain);

    Kind kind;
    std::string message;
    std::optional<Json> data;
};

template <class T = void>
using Result = std::expected<T, RpcError>;
using RpcResult = Result<Json>;

/// `RpcError::Validation` with the usual data, {"field": field, "reason": reason}.
Refusal invalid_field(std::string_view field, std::string_view reason, std::string message);

Json rpc_success_response(Json result, Json id);

/// For an internal error, this draws the trace id and logs the chain under it.
Json rpc_error_response(RpcError error, Json id);

/// The error as the log shows it.
std::string rpc_error_display(const RpcError& error);

}  // namespace vesk
