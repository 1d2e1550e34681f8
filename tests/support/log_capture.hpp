#pragma once

#include <mutex>

#include "core/src/log.hpp"

namespace vesk::test {

/// Collects the log events of this process while it lives.
class LogCapture {
public:
    LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    ~LogCapture();

    /// A line for each event, as in `[WARN] message name="value"`.
    std::string text() const;

private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace vesk::test
