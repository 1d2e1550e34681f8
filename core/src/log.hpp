#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/src/json.hpp"

namespace vesk {

enum class LogLevel { trace, debug, info, warn, error };

/// In capitals.
std::string_view level_name(LogLevel level);

struct LogField {
    std::string_view name;
    Json value;
};

/// Valid only while it is being handled.
struct LogEvent {
    LogLevel level;
    std::string_view target;
    std::string_view message;
    std::span<const LogField> fields;
};

/// Directives such as "warn,vesk_palisk_server=info"; the most specific one for a target decides.
class LogFilter {
public:
    /// Absent when any directive is invalid.
    static std::optional<LogFilter> parse(std::string_view text);

    bool passes(LogLevel level, std::string_view target) const;

private:
    struct Directive {
        std::string target;  ///< Empty for every target.
        LogLevel level;
    };

    std::vector<Directive> directives_;
};

/// Called on the thread that logs, for each event that passes the filter.
using LogSink = std::function<void(const LogEvent&)>;

/// Sets the process-wide pipeline, before other threads start. Until then events are dropped.
void install_log_pipeline(LogFilter filter, LogSink sink);

/// The name under which a module logs.
class LogTarget {
public:
    using Fields = std::initializer_list<LogField>;

    constexpr explicit LogTarget(std::string_view name) : name_(name) {}

    void debug(std::string_view message, Fields fields = {}) const {
        emit(LogLevel::debug, message, fields);
    }
    void info(std::string_view message, Fields fields = {}) const {
        emit(LogLevel::info, message, fields);
    }
    void warn(std::string_view message, Fields fields = {}) const {
        emit(LogLevel::warn, message, fields);
    }
    void error(std::string_view message, Fields fields = {}) const {
        emit(LogLevel::error, message, fields);
    }

private:
    void emit(LogLevel level, std::string_view message, Fields fields) const;

    std::string_view name_;
};

}  // namespace vesk
