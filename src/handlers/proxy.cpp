/*
 * Runs one task against the proxy under a fixed time limit and turns each kind of failure into a
 * logged internal error. The connection and the task share one deadline, so time spent connecting
 * is taken from the task.
 */
#include "handlers/proxy.hpp"

#include <algorithm>

#include "core/src/error.hpp"
#include "core/src/log.hpp"
#include "core/src/runtime.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk::proxy"};
constexpr std::chrono::seconds time_limit{5};

Refusal report(std::string_view op_label, std::string_view outcome) {
    auto text = fmt::format("vesk_proxy {} {}", op_label, outcome);
    log.warn(text);
    return RpcError::Internal(std::move(text));
}

}  // namespace

Result<> proxy_call_with_timeout(std::string_view op_label, const ProxyTask& task) {
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    const BlockingSection blocking;
    // Two layers of result: the outer one fails when the lambda throws, the inner one carries the
    // error that the client returned.
    const auto outcome = attempt([&]() -> sdk::ClientResult<void> {
        auto client = TRY(sdk::proxy_client_connect(deadline));
        return task(client, deadline);
    });
    if (!outcome) return report(op_label, "failed: " + outcome.error());
    if (outcome->has_value()) return {};

    const auto& error = outcome->error();
    if (error.kind == vesk_rpc::RpcClientError::Kind::Timeout) {
        // With the op label "sync", the text reads "vesk_proxy sync timed out after 5s".
        return report(op_label, fmt::format("timed out after {}s", time_limit.count()));
    }
    return report(op_label, "failed: " + error.display());
}

std::optional<sdk::User> find_proxy_user_by_username(const std::vector<sdk::User>& users,
                                                     std::string_view username) {
    const auto found = std::ranges::find(users, username, &sdk::User::username);
    if (found == users.end()) return std::nullopt;
    return *found;
}

}  // namespace vesk
