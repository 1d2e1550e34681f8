#pragma once

#include <atomic>
#include <expected>
#include <memory>
#include <thread>

#include "core/src/logger/queue.hpp"
#include "core/src/logger/rate_limiter.hpp"

namespace vesk {

/// Writes records to one file per source and day. Any thread may log; a record that is not
/// admitted is counted and dropped, and the caller is never told.
class Logger {
public:
    static constexpr std::size_t max_message_bytes = 2048;

    struct Counters {
        std::atomic<std::uint64_t> full_level0_drops;
        std::atomic<std::uint64_t> full_level10_drops;
        std::atomic<std::uint64_t> other_drops;
        std::atomic<std::uint64_t> rate_limited_drops;
        std::atomic<std::uint64_t> oversized_drops;
    };

    Logger(LoggerConfig config, OverflowPolicy overflow);
    ~Logger() { shutdown(); }

    void log(const LogRecord& record);

    /// Writes all that was admitted and ends the writer thread. Only the first call does anything.
    void shutdown();

    const Counters& counters() const { return counters_; }

private:
    std::atomic<std::uint64_t>& full_queue_counter(std::uint8_t level);

    const LoggerConfig config_;
    const OverflowPolicy overflow_;
    LogRateLimiter limiter_;
    WriterQueue queue_;
    Counters counters_;
    std::atomic<bool> shut_down_ = false;
    std::thread writer_;
};

/// Fails only when the writer thread cannot be started. Touches no file.
std::expected<std::shared_ptr<Logger>, LoggerError> logger_start(LoggerConfig config,
                                                                 OverflowPolicy overflow);

/// Starts a logger that never makes its callers wait.
std::expected<std::shared_ptr<Logger>, LoggerError> vesk_logger_init(LoggerConfig config);

}  // namespace vesk
