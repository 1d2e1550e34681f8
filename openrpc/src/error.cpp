#include "openrpc/src/error.hpp"

#include <utility>

namespace vesk_rpc {

std::string RpcClientError::display() const {
    switch (kind) {
        case Kind::Connection: return "Connection error: " + text;
        case Kind::Deserialization: return "Deserialization error: " + text;
        case Kind::Transport: return "Transport error: " + text;
        case Kind::Rpc: return "RPC error " + text;
        case Kind::Timeout: return "Timeout: " + text;
        case Kind::InvalidResponse: return "Invalid response: " + text;
    }
    std::unreachable();
}

std::unexpected<RpcClientError> client_error(RpcClientError::Kind kind, std::string text) {
    return std::unexpected(RpcClientError{kind, std::move(text)});
}

}  // namespace vesk_rpc
