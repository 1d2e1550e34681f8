/*
 * Turns a record into the path of its file and into one tab-separated line. The path half maps the
 * dotted source to directories below the root and adds a file named after the current UTC day. The
 * line half first scrubs tags and message, so that no text in them can start a new field or a new
 * line. Nothing here touches the disk.
 */
#include "core/src/logger/format.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/src/result.hpp"
#include "core/src/text.hpp"
#include "core/src/time.hpp"

namespace vesk {
namespace {

constexpr std::size_t max_source_parts = 3;

// Folding "\r\n" first makes a Windows line end one [BR] instead of two: "a\r\nb\tc" becomes
// "a[BR]b c".
std::string sanitize_log_message(std::string_view message) {
    auto clean = replace_all(message, "\r\n", "\n");
    std::ranges::replace(clean, '\r', '\n');
    std::ranges::replace(clean, '\t', ' ');
    return replace_all(clean, "\n", "[BR]");
}

// Commas go because they separate the tags of a line: "a, b" becomes "ab". The loop ends because
// `take_code_point` shortens `tag` from the front.
std::string sanitize_log_tag(std::string_view tag) {
    std::string clean;
    while (!tag.empty()) {
        const auto c = take_code_point(tag);
        if (c.value != ',' && !is_white_space(c.value)) clean += c.bytes;
    }
    return clean;
}

std::vector<std::string> sanitize_log_tags(std::vector<std::string> tags) {
    std::ranges::transform(tags, tags.begin(), sanitize_log_tag);
    return tags;
}

}  // namespace

std::uint64_t wall_clock_secs() {
    // A negative count would turn into a huge unsigned number, so the clamp to the epoch comes
    // first.
    return std::max(utc_now(), UtcTime{}).time_since_epoch().count();
}

std::uint32_t unix_now_secs() {
    return static_cast<std::uint32_t>(wall_clock_secs());
}

std::string month_day_utc(std::uint64_t secs) {
    using namespace std::chrono;
    const year_month_day date{floor<days>(UtcTime{seconds{secs}})};
    return fmt::format("{:02}-{:02}", unsigned{date.month()}, unsigned{date.day()});
}

std::expected<Path, LoggerError> log_source_dir(const Path& root, std::string_view src) {
    const auto parts = split(src, '.');
    auto directory = root;
    for (const auto part : parts) {
        // An empty part covers "", "a..b" and "..", and a slash could make a part absolute, which
        // would replace `directory` instead of extending it.
        if (part.empty() || part.find_first_of("/\\") != std::string_view::npos) {
            return std::unexpected(LoggerError{LoggerError::Kind::InvalidSrc,
                                               fmt::format("invalid log src '{}'", src)});
        }
        directory /= part;
    }
    // Checked after the loop, so a source that is both malformed and too deep is reported as
    // InvalidSrc.
    if (parts.size() > max_source_parts) {
        return std::unexpected(LoggerError{LoggerError::Kind::SrcTooDeep,
                                           fmt::format("log src '{}' has {} parts, max is {}", src,
                                                       parts.size(), max_source_parts)});
    }
    return directory;
}

std::expected<Path, LoggerError> log_file_path(const Path& root, std::string_view src) {
    const auto directory = TRY(log_source_dir(root, src));
    // The day is that of the call; the record's own `ts` has no say in it.
    return directory / (month_day_utc(wall_clock_secs()) + ".log");
}

std::string format_log_line(const LogRecord& record) {
    const auto tags =
        record.tags.empty() ? "-" : fmt::to_string(fmt::join(sanitize_log_tags(record.tags), ","));
    return fmt::format("{}\t{}\t{}\t{}\t{}\n", record.ts != 0 ? record.ts : unix_now_secs(),
                       record.aux, record.level, tags, sanitize_log_message(record.message));
}

}  // namespace vesk
