/*
 * Builds the refusals that handlers return and turns results and refusals into JSON-RPC 2.0
 * responses. The functions named after a kind all go through `refusal`, which wraps an `RpcError`
 * so that it converts to any failed `Result`. `rpc_error_response` is where an internal error
 * loses its detail: the chain is logged under a fresh trace id, and the response carries that id
 * instead. `rpc_error_display` still shows the full message.
 */
#include "api/rpc_error.hpp"

#include <atomic>
#include <utility>

#include <unistd.h>

#include "core/src/log.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::rpc_error"};

Refusal refusal(RpcError::Kind kind, std::string message, std::optional<Json> data = std::nullopt) {
    return Refusal(RpcError{kind, std::move(message), std::move(data)});
}

// The low 16 bits of the process id as four hex digits, then a counter in hex that starts at 0.
// Process 70000 is 0x11170, so its first id is "e11700" and its second "e11701". The atomic
// counter keeps ids distinct between threads of one process.
std::string next_trace_id() {
    static std::atomic<std::uint64_t> counter;
    return fmt::format("e{:04x}{:x}", ::getpid() & 0xFFFF, counter++);
}

void log_internal_rpc_error(const std::string& trace_id, const std::string& chain) {
    log.warn("Internal RPC error", {{"trace_id", trace_id}, {"error", chain}});
    // Only messages are written out, so the cause needs a message of its own.
    log.warn(fmt::format("trace {}: {}", trace_id, chain));
}

// `outcome_name` is "result" or "error", so a response holds exactly one of the two beside `id`
// and `jsonrpc`.
Json response(const char* outcome_name, Json outcome, Json id) {
    Json::object_t members;
    members.emplace("id", std::move(id));
    members.emplace("jsonrpc", "2.0");
    members.emplace(outcome_name, std::move(outcome));
    return members;
}

}  // namespace

Refusal RpcError::Validation(std::string message, std::optional<Json> data) {
    return refusal(Kind::Validation, std::move(message), std::move(data));
}

Refusal RpcError::Unauthenticated() {
    return refusal(Kind::Unauthenticated, "Authentication required");
}

Refusal RpcError::PermissionDenied(std::string message) {
    return refusal(Kind::PermissionDenied, std::move(message));
}

Refusal RpcError::NotFound(std::string message) {
    return refusal(Kind::NotFound, std::move(message));
}

Refusal RpcError::Conflict(std::string message) {
    return refusal(Kind::Conflict, std::move(message));
}

// The wait goes into the data as a number as well as into the message, and `rpc_error_display`
// reads it back from there.
Refusal RpcError::RateLimited(std::uint64_t retry_after_ms) {
    return refusal(Kind::RateLimited, fmt::format("Rate limited — retry in {} ms", retry_after_ms),
                   Json{{"retry_after_ms", retry_after_ms}});
}

Refusal RpcError::MethodNotFound(std::string_view method) {
    return refusal(Kind::MethodNotFound, fmt::format("Method not found: {}", method));
}

Refusal RpcError::InvalidRequest(std::string message) {
    return refusal(Kind::InvalidRequest, std::move(message));
}

Refusal RpcError::Internal(std::string chain) {
    return refusal(Kind::Internal, std::move(chain));
}

Refusal invalid_field(std::string_view field, std::string_view reason, std::string message) {
    return RpcError::Validation(std::move(message), Json{{"field", field}, {"reason", reason}});
}

Json rpc_success_response(Json result, Json id) {
    return response("result", std::move(result), std::move(id));
}

Json rpc_error_response(RpcError error, Json id) {
    // Message and data are both replaced before the body is built, so nothing of the chain reaches
    // the client. Log first: the assignment to the message overwrites the chain.
    if (error.kind == RpcError::Kind::Internal) {
        const auto trace_id = next_trace_id();
        log_internal_rpc_error(trace_id, error.message);
        error.message = "Internal error — please retry or contact support";
        error.data = Json{{"trace_id", trace_id}};
    }
    Json body = {{"code", std::to_underlying(error.kind)}, {"message", std::move(error.message)}};
    // Without data the member is left out rather than sent as null.
    if (error.data) body["data"] = *std::move(error.data);
    return response("error", std::move(body), std::move(id));
}

std::string rpc_error_display(const RpcError& error) {
    switch (error.kind) {
        using enum RpcError::Kind;
        case Validation: return "Validation: " + error.message;
        case Unauthenticated: return "Unauthenticated";
        case PermissionDenied: return "Permission denied: " + error.message;
        case NotFound: return "Not found: " + error.message;
        case Conflict: return "Conflict: " + error.message;
        // Relies on `data` being set, as `RpcError::RateLimited` does; an error of this kind built
        // by hand without it must not come here. A wait of 1500 gives "Rate limited (1500ms)".
        case RateLimited:
            return fmt::format("Rate limited ({}ms)",
                               json_text(member(*error.data, "retry_after_ms")));
        // The message already begins with "Method not found", so it gets no prefix.
        case MethodNotFound: return error.message;
        case InvalidRequest: return "Invalid request: " + error.message;
        case Internal: return "Internal: " + error.message;
    }
    // Each case above returns, so a new kind needs its own case; reaching this point is undefined
    // behaviour.
    std::unreachable();
}

}  // namespace vesk
