/*
 * Admits or refuses a record by the tokens its source has left. `check` finds or creates the
 * bucket, refills it for the seconds passed and spends one token; with none left, `refuse` chooses
 * between Throttled and Blocked. The helpers take no lock themselves and rely on the one `check`
 * holds.
 */
#include "core/src/logger/rate_limiter.hpp"

#include <algorithm>
#include <limits>

namespace vesk {

// The floors of 1 matter: a burst below 1 could never hold a whole token, and with room for 0
// sources the eviction would search an empty map.
LogRateLimiter::LogRateLimiter(const LoggerConfig& config)
    : rate_(config.rate_limit.value_or(0)),
      burst_(std::max(config.burst, 1U)),
      max_sources_(std::max(config.max_sources, 1UL)),
      violation_secs_(std::max(config.violation_secs, 1U)),
      block_secs_(std::max(config.block_secs, 1U)) {}

RateDecision LogRateLimiter::check(const std::string& src, std::uint64_t now) {
    if (rate_ == 0) return RateDecision::Allowed;

    const std::scoped_lock lock(mutex_);
    auto& bucket = bucket_of(src, now);
    bucket.last_seen = now;
    if (bucket.blocked_until > now) return RateDecision::Blocked;

    // A block that has run out starts the source afresh with a full bucket and clears
    // `blocked_until`.
    if (bucket.blocked_until != 0) {
        bucket = full_bucket(now);
    } else if (bucket.last_refill < now) {
        const auto elapsed = static_cast<double>(now - bucket.last_refill);
        // With rate 100 and burst 200, 50 tokens after 2 seconds come to 250 and are capped at
        // 200. If the clock steps back, this branch is skipped, which keeps the unsigned
        // difference from wrapping.
        bucket.tokens = std::min(bucket.tokens + elapsed * rate_, burst_);
        bucket.last_refill = now;
    }
    if (bucket.tokens < 1) return refuse(bucket, now);

    bucket.tokens -= 1;
    bucket.violation_since.reset();
    return RateDecision::Allowed;
}

LogRateLimiter::SourceBucket LogRateLimiter::full_bucket(std::uint64_t now) const {
    return {.tokens = burst_, .last_refill = now, .last_seen = now};
}

LogRateLimiter::SourceBucket& LogRateLimiter::bucket_of(const std::string& src, std::uint64_t now) {
    if (const auto found = buckets_.find(src); found != buckets_.end()) return found->second;
    // Makes room by dropping the source seen longest ago, found by a scan of the whole map. If it
    // returns, it gets a full bucket.
    if (buckets_.size() >= max_sources_) {
        buckets_.erase(std::ranges::min_element(
            buckets_, {}, [](const auto& entry) { return entry.second.last_seen; }));
    }
    return buckets_.emplace(src, full_bucket(now)).first->second;
}

RateDecision LogRateLimiter::refuse(SourceBucket& bucket, std::uint64_t now) const {
    if (!bucket.violation_since) bucket.violation_since = now;
    // The first second counts, so with `violation_secs` 1 the first refusal already blocks. The
    // `min` yields 0 rather than a wrapped difference when the clock has stepped back.
    const auto shortage_secs = now - std::min(now, *bucket.violation_since) + 1;
    if (shortage_secs < violation_secs_) return RateDecision::Throttled;

    const auto latest = std::numeric_limits<std::uint64_t>::max();
    // Saturates instead of wrapping. A block of 30 seconds set at 1000 holds through 1029 and is
    // over at 1030.
    bucket.blocked_until = now > latest - block_secs_ ? latest : now + block_secs_;
    bucket.tokens = 0;
    bucket.violation_since.reset();
    return RateDecision::Blocked;
}

}  // namespace vesk
