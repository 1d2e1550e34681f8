/*
 * Splits logging between the calling thread and one writer thread. The caller's thread checks size
 * and rate, builds the path and the line, and queues both; file work is left to
 * `logger_writer_loop`. A refused record ends in one of the atomic counters. Shutdown queues a
 * last request and joins the writer.
 */
#include "core/src/logger/logger.hpp"

#include <system_error>

#include <pthread.h>

#include "core/src/error.hpp"
#include "core/src/logger/format.hpp"
#include "core/src/logger/writer.hpp"

namespace vesk {
namespace {

/// A thread that cannot start is described as every other failure of the system.
template <class Body>
std::thread start_thread(Body body) {
    try {
        return std::thread(std::move(body));
    } catch (const std::system_error& error) {
        throw OsError(error.code().value());
    }
}

}  // namespace

// The thread starts inside the initializer list and uses `queue_` and `config_` at once, so
// `writer_` has to stay the last member declared. The loop gets `config_`, as the parameter has
// been moved from.
Logger::Logger(LoggerConfig config, OverflowPolicy overflow)
    : config_(std::move(config)),
      overflow_(overflow),
      limiter_(config_),
      queue_(config_.channel_capacity),
      writer_(start_thread([this] { logger_writer_loop(queue_, config_); })) {
    ::pthread_setname_np(writer_.native_handle(), "vesk-logger");
}

void Logger::log(const LogRecord& record) {
    const auto drop = [](std::atomic<std::uint64_t>& counter) { ++counter; };

    // A call that passes this check just before shutdown can still find the queue closed, and is
    // then counted in the same place.
    if (shut_down_) return drop(counters_.other_drops);
    // Comes before the limiter, so an oversized record costs its source no token; exactly 2048
    // bytes still pass.
    if (record.message.size() > max_message_bytes) return drop(counters_.oversized_drops);
    if (limiter_.check(record.src, wall_clock_secs()) != RateDecision::Allowed) {
        return drop(counters_.rate_limited_drops);
    }
    auto path = log_file_path(config_.root, record.src);
    if (!path) return drop(counters_.other_drops);

    switch (queue_.push({*std::move(path), format_log_line(record)}, overflow_)) {
        case WriterQueue::Admission::queued: return;
        case WriterQueue::Admission::full: return drop(full_queue_counter(record.level));
        case WriterQueue::Admission::closed: return drop(counters_.other_drops);
    }
}

void Logger::shutdown() {
    // The exchange lets one caller through to the join, as a thread can be joined once. A second,
    // concurrent caller returns without waiting for the writer.
    if (shut_down_.exchange(true)) return;
    queue_.request_shutdown();
    writer_.join();
}

std::atomic<std::uint64_t>& Logger::full_queue_counter(std::uint8_t level) {
    if (level == 0) return counters_.full_level0_drops;
    return level == 10 ? counters_.full_level10_drops : counters_.other_drops;
}

std::expected<std::shared_ptr<Logger>, LoggerError> logger_start(LoggerConfig config,
                                                                 OverflowPolicy overflow) {
    // The constructor reports a failed thread start by throwing; `attempt` turns that into the
    // error returned below.
    auto logger = attempt([&] { return std::make_shared<Logger>(std::move(config), overflow); });
    if (logger) return *std::move(logger);
    return std::unexpected(
        LoggerError{LoggerError::Kind::Io, "logger I/O error: " + logger.error(), logger.error()});
}

std::expected<std::shared_ptr<Logger>, LoggerError> vesk_logger_init(LoggerConfig config) {
    return logger_start(std::move(config), OverflowPolicy::Drop);
}

}  // namespace vesk
