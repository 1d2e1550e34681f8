#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <variant>

#include "core/src/logger/types.hpp"

namespace vesk {

struct WriterRequest {
    /// A finished line and the file it belongs in.
    struct Write {
        Path path;
        std::string line;
    };
    /// Asks the writer to write what is queued behind it too, and then to end.
    struct Shutdown {};

    std::variant<Write, Shutdown> value;
};

/// What logging does when the queue is full.
enum class OverflowPolicy { Drop, Block };

/// The bounded queue from every thread that logs to the one writer thread.
class WriterQueue {
public:
    enum class Admission { queued, full, closed };

    explicit WriterQueue(std::size_t capacity) : capacity_(capacity) {}

    Admission push(WriterRequest::Write request, OverflowPolicy overflow);

    /// Queues the shutdown behind every line already queued, room or not.
    void request_shutdown();

    /// Absent at the deadline.
    std::optional<WriterRequest> pop(std::chrono::steady_clock::time_point deadline);

    /// Takes a queued line without waiting. Once none is left, the queue is closed and admits
    /// nothing more.
    std::optional<WriterRequest::Write> drain_one();

private:
    bool has_room() const;

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable filled_;
    std::condition_variable emptied_;
    std::deque<WriterRequest> requests_;
    bool writer_waiting_ = false;
    bool closed_ = false;
};

}  // namespace vesk
