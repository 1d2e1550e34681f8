#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "core/src/unix_socket.hpp"
#include "openrpc/src/error.hpp"

// HTTP/1.1 over a Unix socket, one connection per request. Everything here blocks the calling
// thread, at most until the deadline, which is the error `Timeout`.
namespace vesk_rpc {

ClientResult<vesk::FileDescriptor> connect_transport(const std::string& socket_path,
                                                     vesk::Deadline deadline);

/// Given the position of a request and the body of its 2xx reply.
using ReplyHandler = std::function<ClientResult<void>(std::size_t, std::string_view)>;

/// Posts all the requests at once and hands over each reply as it arrives. The first failure,
/// of an exchange or of `on_reply`, closes the other connections and is the result.
ClientResult<void> unix_transport_call(const std::string& socket_path, std::string_view http_path,
                                       std::span<const std::string> requests,
                                       const ReplyHandler& on_reply, vesk::Deadline deadline);

}  // namespace vesk_rpc
