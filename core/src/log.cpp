#include "core/src/log.hpp"

#include <array>
#include <utility>

#include "core/src/text.hpp"

namespace vesk {
namespace {

constexpr std::array<std::string_view, 5> level_names{"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};

LogFilter installed_filter;
LogSink installed_sink;

std::optional<LogLevel> parse_level(std::string_view text) {
    for (std::size_t i = 0; i < level_names.size(); ++i) {
        if (equals_ignoring_case(text, level_names[i])) return static_cast<LogLevel>(i);
    }
    return std::nullopt;
}

bool covers(std::string_view parent, std::string_view target) {
    if (parent.empty() || parent == target) return true;
    return target.starts_with(parent) && target.substr(parent.size()).starts_with("::");
}

}  // namespace

std::string_view level_name(LogLevel level) {
    return level_names[std::to_underlying(level)];
}

std::optional<LogFilter> LogFilter::parse(std::string_view text) {
    LogFilter filter;
    for (const auto directive : split(text, ',')) {
        const auto sides = split(directive, '=');
        const bool has_target = sides.size() == 2;
        const auto target = has_target ? trim(sides.front()) : "";
        const auto level = parse_level(trim(sides.back()));
        if (!level || sides.size() > 2 || (has_target && target.empty())) return std::nullopt;
        filter.directives_.push_back({std::string(target), *level});
    }
    return filter;
}

bool LogFilter::passes(LogLevel level, std::string_view target) const {
    const Directive* best = nullptr;
    for (const auto& directive : directives_) {
        if (!covers(directive.target, target)) continue;
        if (best == nullptr || directive.target.size() >= best->target.size()) best = &directive;
    }
    return best != nullptr && level >= best->level;
}

void install_log_pipeline(LogFilter filter, LogSink sink) {
    installed_filter = std::move(filter);
    installed_sink = std::move(sink);
}

void LogTarget::emit(LogLevel level, std::string_view message, Fields fields) const {
    if (installed_filter.passes(level, name_)) installed_sink({level, name_, message, fields});
}

}  // namespace vesk
