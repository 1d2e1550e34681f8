/*
 * Routes the process's log events into one string; a mutex guards it because events may be logged
 * on other threads while a test reads.
 */
#include "tests/support/log_capture.hpp"

#include <fmt/format.h>

namespace vesk::test {

LogCapture::LogCapture() {
    install_log_pipeline(*LogFilter::parse("trace"), [this](const LogEvent& event) {
        const std::scoped_lock lock(mutex_);
        text_ += fmt::format("[{}] {}", level_name(event.level), event.message);
        for (const auto& field : event.fields) {
            text_ += fmt::format(" {}={}", field.name, json_text(field.value));
        }
        text_ += '\n';
    });
}

// The installed sink captures `this`, so it is replaced before the members go.
LogCapture::~LogCapture() {
    install_log_pipeline({}, nullptr);
}

std::string LogCapture::text() const {
    const std::scoped_lock lock(mutex_);
    return text_;
}

}  // namespace vesk::test
