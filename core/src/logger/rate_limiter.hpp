/*
 * Limits how many records each source may log, with one bucket per source in a map of bounded
 * size. The caller supplies the time, and one mutex guards the map and its buckets.
 */
#pragma once

#include <mutex>
#include <unordered_map>

#include "core/src/logger/types.hpp"

namespace vesk {

enum class RateDecision { Allowed, Throttled, Blocked };

/// A token bucket per log source, counted in whole seconds of the wall clock. Thread-safe.
class LogRateLimiter {
public:
    explicit LogRateLimiter(const LoggerConfig& config);

    RateDecision check(const std::string& src, std::uint64_t now);

private:
    struct SourceBucket {
        // The first refusal since a record was last admitted or a block began; absent otherwise.
        std::optional<std::uint64_t> violation_since;
        double tokens;
        std::uint64_t last_refill;
        std::uint64_t last_seen;
        // 0 when there is no block to end.
        std::uint64_t blocked_until = 0;
    };

    SourceBucket full_bucket(std::uint64_t now) const;
    SourceBucket& bucket_of(const std::string& src, std::uint64_t now);
    RateDecision refuse(SourceBucket& bucket, std::uint64_t now) const;

    double rate_;
    double burst_;
    std::uint64_t max_sources_;
    std::uint32_t violation_secs_;
    std::uint32_t block_secs_;

    std::mutex mutex_;
    std::unordered_map<std::string, SourceBucket> buckets_;
};

}  // namespace vesk
