#pragma once

#include <expected>
#include <string>

namespace vesk_rpc {

struct RpcClientError {
    enum class Kind { Connection, Deserialization, Transport, Rpc, Timeout, InvalidResponse };

    /// The text with the prefix of its kind, as in "Transport error: ...".
    std::string display() const;

    Kind kind;
    std::string text;
};

template <class T>
using ClientResult = std::expected<T, RpcClientError>;

std::unexpected<RpcClientError> client_error(RpcClientError::Kind kind, std::string text);

}  // namespace vesk_rpc
