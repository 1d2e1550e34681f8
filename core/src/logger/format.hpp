#pragma once

#include <expected>

#include "core/src/logger/types.hpp"

// Where a record goes and what its line looks like.
namespace vesk {

/// Whole seconds since 1970; 0 while the clock reads earlier.
std::uint64_t wall_clock_secs();

/// The low 32 bits of `wall_clock_secs`, as a record carries its time.
std::uint32_t unix_now_secs();

/// As in "03-07".
std::string month_day_utc(std::uint64_t secs);

/// `root` followed by each dotted part of `src`. No source leads outside `root`.
std::expected<Path, LoggerError> log_source_dir(const Path& root, std::string_view src);

/// Today's file of the source.
std::expected<Path, LoggerError> log_file_path(const Path& root, std::string_view src);

/// Time, aux, level, tags and message, separated by tabs, on one line that ends in a line feed.
std::string format_log_line(const LogRecord& record);

}  // namespace vesk
