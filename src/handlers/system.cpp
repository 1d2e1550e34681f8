/*
 * Answers the service's own status calls: health, ping, the OpenRPC document and metrics. The
 * metrics combine row counts from the database with call counters that live in AppState.
 */
#include "handlers/system.hpp"

namespace vesk {
namespace {

// Whole seconds, rounded down. The steady clock keeps the result right when the system time is
// changed.
std::int64_t uptime_secs(const AppState& state) {
    using namespace std::chrono;
    return floor<seconds>(steady_clock::now() - state.started_at).count();
}

}  // namespace

RpcResult handle_rpc_health(AppState& state, const Params& /*params*/) {
    return Json{{"service", "vesk_palisk"}, {"status", "ok"}, {"uptime_secs", uptime_secs(state)}};
}

RpcResult handle_rpc_discover(AppState& state, const Params& /*params*/) {
    return state.openrpc_doc;
}

RpcResult handle_system_ping(AppState& /*state*/, const Params& /*params*/) {
    return Json{{"pong", true}};
}

RpcResult handle_system_metrics(AppState& state, const Params& /*params*/) {
    Json metrics;
    const auto db = state.db.read();
    for (const auto table : {Table::workspaces, Table::users, Table::channels, Table::messages,
                             Table::documents, Table::groups}) {
        metrics[table.name()] = count_rows(*db, table);
    }

    const auto calls = state.rpc_calls_total.load();
    const auto latency_us = static_cast<double>(state.rpc_latency_us_total);
    metrics["rpc_calls_total"] = calls;
    metrics["rpc_errors_total"] = state.rpc_errors_total.load();
    // The total is in microseconds: 4 calls that took 6000 in all give 1500 each, so 1.5 ms.
    // Before the first call the answer is 0, which avoids a division by zero.
    metrics["avg_latency_ms"] = calls == 0 ? 0.0 : latency_us / static_cast<double>(calls) / 1000;
    metrics["uptime_secs"] = uptime_secs(state);
    return metrics;
}

}  // namespace vesk
