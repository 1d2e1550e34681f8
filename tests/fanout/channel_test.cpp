/*
 * Checks the byte framing of envelopes and how the fan-out channel treats slow and late receivers.
 */
#include "fanout/channel.hpp"

#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

FanoutEnvelope numbered(Id n) {
    return {{n}, FanoutEvent::HuddleEnded(n)};
}

TEST(Fanout, AFrameStartsWithItsLengthInBytes) {
    // The two-byte é tells bytes from characters: 94 + 200 + 3 = 297 = 0x129, big-endian and
    // without the prefix itself.
    const auto name = repeated("é", 100);
    const auto text =
        R"({"recipients":[5,5,2],"event":{"type":"typing.start","channel_id":12,"user_id":3,"user_name":")" +
        name + "\"}}";
    EXPECT_EQ(FanoutEnvelope({5, 5, 2}, FanoutEvent::TypingStart(12, 3, name)).frame(),
              std::string("\0\0\x01\x29", 4) + text);
}

TEST(Fanout, AReceiverThatFallsBehindLosesOnlyTheOldest) {
    FanoutChannel channel(1024);
    FanoutChannel::Receiver early(channel);
    // The channel keeps the last 1024 of 1100, so 76 are missed and 77 is the oldest left.
    for (Id n = 1; n <= 1100; ++n) channel.send(numbered(n));
    FanoutChannel::Receiver late(channel);

    const auto first = early.receive(1);
    EXPECT_EQ(first.missed, 76);
    ASSERT_EQ(first.envelopes.size(), 1);
    EXPECT_EQ(first.envelopes[0]->frame(), numbered(77).frame());
    const auto rest = early.receive(SIZE_MAX);
    EXPECT_EQ(rest.missed, 0);
    EXPECT_EQ(rest.envelopes.size(), 1023);
    EXPECT_THAT(late.receive(SIZE_MAX).envelopes, IsEmpty());
}

}  // namespace
}  // namespace vesk::test
