/*
 * Sends log events to two places: the console and the logger that vesk_logger_init returns.
 * start_logging builds that logger first, wraps it in a LoggerBridgeLayer and installs a callback
 * that hands over events passing the configured filter. Threads that log share the layer, and the
 * mutex in each ConsoleStream orders their writes.
 */
#include "server/logging.hpp"

#include <climits>
#include <shared_mutex>

#include <fmt/format.h>
#include <unistd.h>

#include "core/src/environment.hpp"
#include "core/src/error.hpp"
#include "core/src/logger/format.hpp"
#include "core/src/logger/logger.hpp"

namespace vesk {
namespace {

// The second part must match the target of server_log, or the info lines of this server, such as
// rpc.dispatch, fall under the general warn level.
constexpr std::string_view default_filter = "warn,vesk_palisk_server=info";

// Text that does not parse falls back to the default. The default is dereferenced without a check,
// so it must stay parseable.
LogFilter configured_filter() {
    if (auto filter = LogFilter::parse(env_text("PALISK_LOG").value_or(""))) {
        return *std::move(filter);
    }
    return *LogFilter::parse(default_filter);
}

// Levels without a case of their own are stored as 0, below info.
std::uint8_t record_level(LogLevel level) {
    switch (level) {
        case LogLevel::info: return 10;
        case LogLevel::warn: return 30;
        case LogLevel::error: return 254;
        default: return 0;
    }
}

/// Writes whole lines, so that those of different threads never mix.
class ConsoleStream {
public:
    explicit ConsoleStream(int fd) : fd_(fd) {}

    void write(std::string_view line) {
        const auto write_line = [&] { write_all(fd_, line); };
        // The kernel keeps a short write whole. Only a long one must keep the others waiting.
        if (line.size() <= PIPE_BUF) {
            const std::shared_lock beside_others(mutex_);
            ignore_failure(write_line);
        } else {
            const std::scoped_lock alone(mutex_);
            ignore_failure(write_line);
        }
    }

private:
    int fd_;
    std::shared_mutex mutex_;
};

/// Passes on an event's message. Its fields reach neither the console nor the file.
class LoggerBridgeLayer {
public:
    explicit LoggerBridgeLayer(std::shared_ptr<Logger> logger) : logger_(std::move(logger)) {}

    void on_event(const LogEvent& event) {
        auto& console = event.level >= LogLevel::warn ? errors_ : output_;
        console.write(fmt::format("[{}] {}\n", level_name(event.level), event.message));
        logger_->log({
            .src = "vesk_palisk.server",
            .message = std::string(event.message),
            .ts = unix_now_secs(),
            .level = record_level(event.level),
        });
    }

private:
    std::shared_ptr<Logger> logger_;
    ConsoleStream output_{STDOUT_FILENO};
    ConsoleStream errors_{STDERR_FILENO};
};

// The cause is thrown and caught first because throw_with_nested attaches whichever exception is
// being handled at that moment.
[[noreturn]] void throw_logger_error(const LoggerError& error) {
    if (!error.cause) throw std::runtime_error(error.message);
    try {
        throw std::runtime_error(*error.cause);
    } catch (const std::runtime_error&) {
        std::throw_with_nested(std::runtime_error(error.message));
    }
}

}  // namespace

void start_logging() {
    auto logger = vesk_logger_init(default_logger_config());
    if (!logger) throw_logger_error(logger.error());
    // Shared because the layer holds mutexes and so cannot be copied, while the callback may be.
    const auto layer = std::make_shared<LoggerBridgeLayer>(*std::move(logger));
    install_log_pipeline(configured_filter(),
                         [layer](const LogEvent& event) { layer->on_event(event); });
}

}  // namespace vesk
