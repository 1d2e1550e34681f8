/*
 * Checks what readers of the server's event socket are told when messages are created: what comes
 * after they connect, in order, and with no effect of one reader upon another. The tests send
 * messages, singly or from many threads, and then read frames until the id of the last message
 * turns up.
 */
#include <future>

#include "tests/support/fixture.hpp"

namespace vesk::test {
namespace {

class EventsSocket : public DevWorld {
protected:
    /// Connects a reader, and returns once the server has accepted it.
    Stream connect() {
        Stream reader(server.events_socket());
        listen();
        return reader;
    }

    /// Names its sender by `user_id`: a `caller_id` would be rate limited.
    std::vector<std::jthread> flood(int connections, int each, std::string_view content) {
        const auto request = http_post(rpc_body(
            "message.send", {{"channel_id", 1}, {"user_id", alice_id}, {"content", content}}));
        // The threads join when the vector is destroyed, so the caller must keep it to read while
        // messages are still being sent.
        std::vector<std::jthread> senders(connections);
        for (auto& sender : senders) {
            sender = std::jthread([=, stream = Stream(server.rpc_socket())]() mutable {
                for (int i = 0; i < each; ++i) {
                    EXPECT_THAT(round_trip(stream, request).body, HasSubstr("\"result\""));
                }
            });
        }
        return senders;
    }

    /// The ids of the messages that the reader is told of, up to `last`.
    static std::vector<Id> read_up_to(Stream& reader, Id last) {
        std::vector<Id> ids;
        while (ids.empty() || ids.back() != last) {
            const auto frame = read_frame(reader);
            if (frame.contains("message.created")) {
                // The quote before `id` keeps `channel_id` from matching. The 5 skips `"id":`, 20
                // digits hold any 64-bit number, and stoul stops at the first other character.
                ids.push_back(std::stoul(frame.substr(frame.find("\"id\":") + 5, 20)));
            }
        }
        return ids;
    }
};

TEST_F(EventsSocket, AReaderGetsWhatComesAfterItAndDisturbsNobody) {
    auto early = connect();
    early.write("never read");
    // A reader that leaves at once: the result is dropped, which closes its socket.
    connect();
    send(alice, "first");
    auto late = connect();
    send(alice, "second");
    EXPECT_THAT(read_up_to(early, 2), ElementsAre(1, 2));
    EXPECT_THAT(read_up_to(late, 2), ElementsAre(2));
}

TEST_F(EventsSocket, AStalledReaderLagsAloneWhileAnotherMissesNothing) {
    // 1600 messages with about 3.2 MB of content, none of which `stalled` reads until `eager` has
    // seen the last.
    constexpr Id total = 32UL * 50;
    auto stalled = connect();
    auto eager = connect();
    const auto senders = flood(32, 50, repeated("x", 2000));

    const auto all = read_up_to(eager, total);
    EXPECT_EQ(all.size(), total);
    EXPECT_TRUE(std::ranges::is_sorted(all));
    EXPECT_THAT(console(), Not(HasSubstr("lagged")));

    const auto some = read_up_to(stalled, total);
    EXPECT_LT(some.size(), total);
    // What the slow reader still gets ends with the newest 1024 messages, without a hole: the
    // first of them is 1600 - 1023 = 577.
    EXPECT_EQ(some.at(some.size() - 1024), total - 1023);
    EXPECT_THAT(console(), HasSubstr("[WARN] events.sock subscriber lagged\n"));
}

}  // namespace
}  // namespace vesk::test
