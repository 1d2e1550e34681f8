#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesk {

using UtcTime = std::chrono::sys_seconds;

/// The first instant of the calendar.
inline constexpr UtcTime earliest_utc_time =
    std::chrono::sys_days{std::chrono::year::min() / std::chrono::January / 1};

UtcTime utc_now();

/// The form of every stored time, "%Y-%m-%d %H:%M:%S", which sorts as text.
std::string utc_text(UtcTime time);
std::string utc_now_text();
std::optional<UtcTime> parse_utc_text(std::string_view text);

/// Absent when that lies before `earliest_utc_time`.
std::optional<UtcTime> seconds_before(UtcTime time, std::uint64_t seconds);

}  // namespace vesk
