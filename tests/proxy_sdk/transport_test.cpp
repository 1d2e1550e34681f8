/*
 * Checks that a reply already waiting in the socket is still delivered once the deadline of a call
 * has passed. A small server answers the two requests of one call, and the callback for the first
 * reply sleeps until 200 ms past the deadline, so the second is read late.
 */
#include "openrpc/src/transport.hpp"

#include <thread>

#include "core/src/unix_socket.hpp"
#include "tests/harness/process.hpp"
#include "tests/harness/wire.hpp"
#include "tests/support/acceptor.hpp"
#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

TEST(ProxyTransport, AReplyThereAsTheDeadlinePassesCounts) {
    TempDir root;
    const auto socket_path = (root / "rpc.sock").native();
    Acceptor proxy(listen_unix(socket_path), [](FileDescriptor socket) {
        Stream stream(std::move(socket));
        if (read_http(stream)) stream.write(http_response(200, "reply"));
    });

    const std::vector<std::string> requests(2, "{}");
    std::vector<std::string> replies;
    const auto deadline = std::chrono::steady_clock::now() + 300ms;
    const auto outcome = vesk_rpc::unix_transport_call(
        socket_path, "/rpc", requests,
        [&](std::size_t /*index*/, std::string_view body) -> vesk_rpc::ClientResult<void> {
            // The other reply arrives while this one is being read, past the deadline.
            std::this_thread::sleep_until(deadline + 200ms);
            replies.emplace_back(body);
            return {};
        },
        deadline);
    ASSERT_TRUE(outcome) << outcome.error().display();
    // A call that looked at the clock before the socket would end with one reply.
    EXPECT_THAT(replies, ElementsAre("reply", "reply"));
}

}  // namespace
}  // namespace vesk::test
