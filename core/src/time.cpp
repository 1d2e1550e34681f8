#include "core/src/time.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/src/text.hpp"

namespace vesk {

using namespace std::chrono;

UtcTime utc_now() {
    return floor<seconds>(system_clock::now());
}

std::string utc_text(UtcTime time) {
    const auto midnight = floor<days>(time);
    const year_month_day date{midnight};
    const hh_mm_ss clock{time - midnight};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", int{date.year()},
                       unsigned{date.month()}, unsigned{date.day()}, clock.hours().count(),
                       clock.minutes().count(), clock.seconds().count());
}

std::string utc_now_text() {
    return utc_text(utc_now());
}

std::optional<UtcTime> parse_utc_text(std::string_view text) {
    constexpr std::string_view shape = "0000-00-00 00:00:00";
    const auto fits = [](char c, char model) {
        return model == '0' ? c >= '0' && c <= '9' : c == model;
    };
    if (!std::ranges::equal(text, shape, fits)) return std::nullopt;

    const auto number = [&](std::size_t offset, std::size_t digits) {
        return static_cast<int>(*parse_u64(text.substr(offset, digits)));
    };
    const auto date = year{number(0, 4)} / number(5, 2) / number(8, 2);
    const hours hour{number(11, 2)};
    const minutes minute{number(14, 2)};
    const seconds second{number(17, 2)};
    if (!date.ok() || hour > 23h || minute > 59min || second > 60s) return std::nullopt;
    return sys_days{date} + hour + minute + second;
}

std::optional<UtcTime> seconds_before(UtcTime time, std::uint64_t seconds) {
    if (std::cmp_greater(seconds, (time - earliest_utc_time).count())) return std::nullopt;
    return time - std::chrono::seconds{static_cast<std::int64_t>(seconds)};
}

}  // namespace vesk
