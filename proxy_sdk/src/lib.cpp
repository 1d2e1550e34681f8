/*
 * Derives the proxy's socket path from the socket root and yields a client only if a trial
 * connection to it succeeds.
 */
#include "proxy_sdk/src/lib.hpp"

#include "core/src/environment.hpp"

namespace vesk_proxy_sdk {

std::string proxy_socket_path() {
    return vesk::socket_root() + "/vesk_proxy/rpc.sock";
}

ClientResult<ProxyClient> proxy_client_connect(vesk::Deadline deadline) {
    ProxyClient client{.socket_path = proxy_socket_path()};
    TRY(vesk_rpc::connect_transport(client.socket_path, deadline));
    return client;
}

}  // namespace vesk_proxy_sdk
