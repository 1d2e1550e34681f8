/*
 * Runs an accept loop on one thread and a handler thread per connection until accept fails; a
 * failing handler ends only its own connection.
 */
#include "tests/support/acceptor.hpp"

#include <vector>

#include <sys/socket.h>

#include "core/src/error.hpp"
#include "core/src/unix_socket.hpp"

namespace vesk::test {

Acceptor::Acceptor(FileDescriptor listener, std::function<void(FileDescriptor)> serve)
    : listener_(std::move(listener)), thread_([this, serve = std::move(serve)] {
          std::vector<std::jthread> connections;
          while (auto socket = attempt([&] { return accept_connection(listener_); })) {
              connections.emplace_back([&, own = *std::move(socket)]() mutable {
                  ignore_failure([&] { serve(std::move(own)); });
              });
          }
      }) {}

// Shutting down the listener makes a blocked accept fail, which ends the loop; without it, joining
// thread_ would hang.
Acceptor::~Acceptor() {
    ::shutdown(listener_.get(), SHUT_RDWR);
}

}  // namespace vesk::test
