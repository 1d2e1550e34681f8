#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "app/identity_cache.hpp"
#include "app/rate_limit.hpp"
#include "db/database.hpp"
#include "fanout/channel.hpp"
#include "livekit/config.hpp"
#include "storage/storage.hpp"

namespace vesk {

enum class AuthMode : std::uint8_t {
    /// The caller is whoever X-Vesk-User names.
    proxy,
    /// The caller is whoever the request claims to be, and every right is granted.
    dev,
};

/// All that the handlers share. Built once at start-up; every member is safe to use from any
/// thread.
struct AppState {
    /// Absent when huddles are off.
    const std::optional<LiveKitConfig> livekit;
    const std::chrono::steady_clock::time_point started_at = std::chrono::steady_clock::now();
    const Json openrpc_doc;
    const std::unique_ptr<StorageBackend> storage;
    FanoutChannel fanout_tx{1024};
    Database db;
    std::atomic<std::uint64_t> rpc_calls_total;
    std::atomic<std::uint64_t> rpc_errors_total;
    std::atomic<std::uint64_t> rpc_latency_us_total;
    RateLimiter rate_limiter{RateLimits{}};
    IdentityCache identity_cache;
    const AuthMode auth_mode = AuthMode::proxy;
};

}  // namespace vesk
