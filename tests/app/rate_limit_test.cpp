/*
 * Checks a token bucket limiter against a clock that the tests move by hand, so that waits come
 * out exact. `wait_ms` asks once at `now`, and `drain` asks until it is refused, which counts the
 * tokens left.
 */
#include "app/rate_limit.hpp"

#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

class RateLimit : public testing::Test {
protected:
    /// 0 when the call is allowed.
    std::uint64_t wait_ms(std::string_view method, Id caller = 1) {
        const auto allowed = limiter.check(caller, method, now);
        return allowed ? 0 : allowed.error();
    }
    int drain(std::string_view method, Id caller = 1) {
        // Time stands still here, so no token comes back and the loop ends. The refused call takes
        // nothing.
        int count = 0;
        while (wait_ms(method, caller) == 0) ++count;
        return count;
    }

    RateLimiter limiter{{.message_per_min = 30}};
    RateLimiter::Clock::time_point now;
};

TEST_F(RateLimit, TheVerbChoosesTheBucket) {
    Id caller = 0;
    for (const auto* read : {"user.get", "group.members.resolve", "read.unread_counts", "list"}) {
        EXPECT_EQ(drain(read, ++caller), 600) << read;
    }
    for (const auto* write : {"user.me", "thread.replies", "user.GET", "<missing>", ""}) {
        EXPECT_EQ(drain(write, ++caller), 60) << write;
    }
    // The last write drained this caller's bucket, yet typing and reads still get their full
    // counts: each has its own.
    EXPECT_EQ(drain("typing.relay", caller), 60);
    EXPECT_EQ(drain("user.get", caller), 600);
}

TEST_F(RateLimit, RefillsAtItsRateUpToItsCapacity) {
    drain("user.me");
    // Sixty a minute is one token per 1000 ms, so 250 ms later 750 remain.
    EXPECT_EQ(wait_ms("user.me"), 1000);
    now += 250ms;
    EXPECT_EQ(wait_ms("user.me"), 750);
    now += 750ms;
    EXPECT_EQ(drain("user.me"), 1);
    now += 24h;
    EXPECT_EQ(drain("user.me"), 60);
}

TEST_F(RateLimit, ASendTakesFromBothBucketsOrFromNeither) {
    EXPECT_EQ(drain("message.send"), 30);
    EXPECT_EQ(wait_ms("message.send"), 2000);
    EXPECT_EQ(drain("user.me"), 30);
    // With both buckets empty, the wait given is the write bucket's.
    EXPECT_EQ(wait_ms("message.send"), 1000);
}

}  // namespace
}  // namespace vesk::test
