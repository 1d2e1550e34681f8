#pragma once

#include <chrono>
#include <expected>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "core/src/json.hpp"

namespace vesk {

/// Requests per caller and minute.
struct RateLimits {
    std::uint64_t read_per_min = 600;
    std::uint64_t write_per_min = 60;
    std::uint64_t message_per_min = 60;
    std::uint64_t typing_per_min = 60;
};

/// Four token buckets for each caller. Thread-safe.
class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimiter(RateLimits limits) : limits_(limits) {}

    /// Takes the tokens that `method` costs, or takes none and gives the milliseconds to wait.
    std::expected<void, std::uint64_t> check(Id caller, std::string_view method,
                                             Clock::time_point now);

private:
    class TokenBucket {
    public:
        TokenBucket(std::uint64_t per_minute, Clock::time_point now);

        /// Refills, then gives the milliseconds until there is a whole token: 0 if there is one.
        std::uint64_t wait_ms(Clock::time_point now);
        void take() { tokens_ -= 1; }

    private:
        double tokens_;
        double capacity_;
        double refill_per_sec_;
        Clock::time_point last_refill_;
    };

    struct CallerBuckets {
        CallerBuckets(const RateLimits& limits, Clock::time_point now);

        TokenBucket read;
        TokenBucket write;
        TokenBucket message;
        TokenBucket typing;
    };

    const RateLimits limits_;
    std::mutex mutex_;
    std::unordered_map<Id, CallerBuckets> buckets_;
};

}  // namespace vesk
