/*
 * Carries one decoded JSON-RPC request from its body to its reply. The steps in run depend on
 * their order: identify yields the parameters with their caller, the rate limiter needs that
 * caller, and only then is the method dispatched. TRY leaves at the first error, and
 * handle_rpc_request turns success and error alike into a reply before it updates the shared
 * counters.
 */
#include "server/rpc.hpp"

#include <limits>

#include "server/logging.hpp"
#include "server/methods.hpp"

namespace vesk {
namespace {

using Clock = std::chrono::steady_clock;

struct Request {
    Json id;
    std::optional<std::string> method;
    Json params = Json::object();

    /// Names the request in the log and to the rate limiter.
    std::string_view label() const { return method ? std::string_view(*method) : "<missing>"; }
};

Request read_request(Json body) {
    Request request;
    request.method = text_at(body, "method");
    if (const auto id = body.find("id"); id != body.end()) request.id = std::move(*id);
    if (const auto params = body.find("params"); params != body.end()) {
        request.params = std::move(*params);
    }
    return request;
}

Result<Caller> resolve_caller(AppState& state, std::string_view identity, std::string_view method) {
    const auto caller = attempt([&] { return state.identity_cache.resolve(identity, state.db); });
    if (!caller) {
        server_log.error("DB error resolving caller_id",
                         {{"error", caller.error()}, {"user", identity}});
        return RpcError::Internal("identity resolution failed: " + caller.error());
    }
    // An identity without an account passes only for user.me, with an empty caller, since that is
    // the call that creates the account.
    if (caller->has_value() || method == "user.me") return *caller;
    return RpcError::PermissionDenied(fmt::format(
        "No vesk_palisk account for '{}' — call user.me first to create one", identity));
}

Result<Params> identify(AppState& state, Request& request,
                        std::optional<std::string_view> identity) {
    // In dev mode the header has no effect and the caller comes from the parameters. Otherwise it
    // comes from the header, and stays empty if there is none.
    if (state.auth_mode == AuthMode::dev) {
        if (identity) {
            server_log.debug(fmt::format(
                "auth_mode=dev — ignoring X-Vesk-User='{}' (set --auth-mode=proxy to honor it)",
                *identity));
        }
        return Params::claimed(std::move(request.params));
    }
    Caller caller;
    if (identity) caller = TRY(resolve_caller(state, *identity, request.label()));
    return Params::vouched(std::move(request.params), caller, identity);
}

RpcResult run(AppState& state, Request& request, std::optional<std::string_view> identity) {
    const auto params = TRY(identify(state, request, identity));
    // Without a caller the limiter is skipped. The check precedes the one for a missing method, so
    // such requests are charged too, under "<missing>".
    if (const auto caller = params.caller()) {
        const auto allowed = state.rate_limiter.check(*caller, request.label(), Clock::now());
        if (!allowed) return RpcError::RateLimited(allowed.error());
    }
    if (!request.method) return RpcError::InvalidRequest("missing method");
    return dispatch_rpc(state, *request.method, params);
}

void add_saturating(std::atomic<std::uint64_t>& total, std::uint64_t amount) {
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    // fetch_add returns the value before the addition. If that was 5 below the maximum, adding 5
    // fits exactly, but adding 10 has wrapped round, so the total is set to the maximum.
    if (total.fetch_add(amount) > most - amount) total = most;
}

void account(AppState& state, std::string_view label, Clock::duration elapsed,
             std::optional<RpcError::Kind> failure) {
    const auto microseconds =
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    ++state.rpc_calls_total;
    add_saturating(state.rpc_latency_us_total, microseconds);
    if (failure) ++state.rpc_errors_total;
    // The log holds whole milliseconds: 1999 microseconds appear as 1, though the total above
    // receives all 1999.
    server_log.info("rpc.dispatch", {{"rpc.method", label},
                                     {"rpc.duration_ms", microseconds / 1000},
                                     {"rpc.status", failure ? "error" : "ok"},
                                     {"rpc.error_code", failure}});
}

}  // namespace

Json handle_rpc_request(AppState& state, Json body, std::optional<std::string_view> identity) {
    const auto start = Clock::now();
    auto request = read_request(std::move(body));
    auto outcome = run(state, request, identity);

    // The kind must be copied out first, because building the reply moves the error away.
    const auto failure = outcome ? std::nullopt : std::optional(outcome.error().kind);
    auto reply = outcome ? rpc_success_response(*std::move(outcome), std::move(request.id))
                         : rpc_error_response(std::move(outcome).error(), std::move(request.id));
    account(state, request.label(), Clock::now() - start, failure);
    return reply;
}

}  // namespace vesk
