#pragma once

#include <functional>

#include "api/rpc_error.hpp"
#include "proxy_sdk/src/lib.hpp"

// The bridge from a handler to vesk_proxy. Each call connects afresh, blocks for at most 5 seconds
// and is never retried, so the database lock must not be held. A failure is logged under the op
// label and becomes `RpcError::Internal`.
namespace vesk {

namespace sdk = vesk_proxy_sdk;

using ProxyTask = std::function<sdk::ClientResult<void>(sdk::ProxyClient&, Deadline)>;

Result<> proxy_call_with_timeout(std::string_view op_label, const ProxyTask& task);

/// Runs the operation for all the inputs at the same time, under one deadline.
template <class Operation>
Result<std::vector<typename Operation::Output>> run_proxy_joined(
    std::string_view op_label, Operation operation,
    const std::vector<typename Operation::Input>& inputs) {
    std::vector<typename Operation::Output> outputs;
    const auto task = [&](sdk::ProxyClient& client, Deadline deadline) -> sdk::ClientResult<void> {
        outputs = TRY(sdk::sdk_call(client, operation, inputs, deadline));
        return {};
    };
    TRY(proxy_call_with_timeout(op_label, task));
    return outputs;
}

template <class Operation>
Result<typename Operation::Output> run_proxy_blocking(std::string_view op_label,
                                                      Operation operation,
                                                      const typename Operation::Input& input = {}) {
    auto outputs = TRY(run_proxy_joined(op_label, operation, {input}));
    return std::move(outputs.front());
}

/// For a caller that can go on without the answer.
template <class Operation>
std::optional<typename Operation::Output> run_proxy_blocking_optional(
    std::string_view op_label, Operation operation, const typename Operation::Input& input = {}) {
    auto output = run_proxy_blocking(op_label, operation, input);
    if (!output) return std::nullopt;
    return *std::move(output);
}

/// The first account with exactly that user name.
std::optional<sdk::User> find_proxy_user_by_username(const std::vector<sdk::User>& users,
                                                     std::string_view username);

}  // namespace vesk
