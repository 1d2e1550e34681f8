/*
 * Limits how often each caller may call, using token buckets that refill continuously. `check`
 * picks the buckets by method name and charges them under one lock, creating a caller's set on
 * first use.
 */
#include "app/rate_limit.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace vesk {
namespace {

constexpr auto READ_VERBS = std::to_array<std::string_view>(
    {"get", "list", "info", "find", "play", "logs", "stats", "search", "health", "schema",
     "resolve", "members", "metrics", "openrpc", "discover", "available", "member_list",
     "unread_counts", "available_users"});

// Without a dot, `rfind` gives `npos`, and adding 1 wraps to 0, so the whole name is the verb. A
// verb not in the list counts as a write.
bool is_read(std::string_view method) {
    const auto verb = method.substr(method.rfind('.') + 1);
    return std::ranges::find(READ_VERBS, verb) != READ_VERBS.end();
}

}  // namespace

// A bucket starts full, so a whole minute's allowance can be spent at once. 600 per minute refills
// 10 tokens a second.
RateLimiter::TokenBucket::TokenBucket(std::uint64_t per_minute, Clock::time_point now)
    : tokens_(static_cast<double>(per_minute)),
      capacity_(tokens_),
      refill_per_sec_(capacity_ / 60),
      last_refill_(now) {}

std::uint64_t RateLimiter::TokenBucket::wait_ms(Clock::time_point now) {
    // Requests read the clock before they queue for the lock, so `now` can lie in the past.
    if (now > last_refill_) {
        const std::chrono::duration<double> elapsed = now - last_refill_;
        tokens_ = std::min(capacity_, tokens_ + elapsed.count() * refill_per_sec_);
        last_refill_ = now;
    }
    if (tokens_ >= 1) return 0;
    // Rounded up, so a missing fraction never gives 0, which would mean a token is ready. At 60
    // per minute, 0.25 tokens leave 0.75 to wait for: 750 ms.
    return static_cast<std::uint64_t>(std::ceil((1 - tokens_) / refill_per_sec_ * 1000));
}

RateLimiter::CallerBuckets::CallerBuckets(const RateLimits& limits, Clock::time_point now)
    : read(limits.read_per_min, now),
      write(limits.write_per_min, now),
      message(limits.message_per_min, now),
      typing(limits.typing_per_min, now) {}

std::expected<void, std::uint64_t> RateLimiter::check(Id caller, std::string_view method,
                                                      Clock::time_point now) {
    const auto charge =
        [&](std::initializer_list<TokenBucket*> buckets) -> std::expected<void, std::uint64_t> {
        // All buckets are tested before any is charged, so a "message.send" refused by one bucket
        // costs nothing in the other.
        for (auto* bucket : buckets) {
            if (const auto wait = bucket->wait_ms(now); wait > 0) return std::unexpected(wait);
        }
        for (auto* bucket : buckets) bucket->take();
        return {};
    };

    const std::scoped_lock lock(mutex_);
    auto& own = buckets_.try_emplace(caller, limits_, now).first->second;
    if (method == "typing.relay") return charge({&own.typing});
    if (method == "message.send") return charge({&own.write, &own.message});
    return charge({is_read(method) ? &own.read : &own.write});
}

}  // namespace vesk
