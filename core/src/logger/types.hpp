#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/src/file.hpp"

namespace vesk {

struct LoggerConfig {
    Path root;
    /// Records per second and source. Absent or 0 turns rate limiting off.
    std::optional<std::uint32_t> rate_limit = 100;
    std::uint64_t channel_capacity = 100'000;
    std::uint64_t flush_interval_ms = 100;
    std::uint64_t buffer_capacity = 262'144;
    std::uint64_t max_open_files = 128;
    std::uint64_t max_file_size = 268'435'456;
    std::uint64_t max_backups = 8;
    std::uint64_t max_sources = 4096;
    std::uint32_t burst = 200;
    /// How long a source may be out of tokens before it is blocked for `block_secs`.
    std::uint32_t violation_secs = 3;
    std::uint32_t block_secs = 30;
    bool sync_on_close = false;
};

/// vesk/var/logs in the user's home directory, or in /tmp for a user without one.
Path log_root_dir();
LoggerConfig default_logger_config();

struct LogRecord {
    /// A dotted name of one to three parts, which chooses the directory.
    std::string src;
    std::vector<std::string> tags;
    std::string message;
    std::uint32_t aux = 0;
    /// Unix seconds; 0 stands for the time of formatting.
    std::uint32_t ts = 0;
    std::uint8_t level = 0;
};

struct LoggerError {
    enum class Kind { InvalidSrc, SrcTooDeep, Io };

    Kind kind;
    std::string message;
    /// The I/O error that an `Io` names as its cause.
    std::optional<std::string> cause;
};

}  // namespace vesk
