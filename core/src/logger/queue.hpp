#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/src/logger/types.hpp"

namespace vesk {

/// A finished line and the file it belongs in.
struct WriterRequest {
    Path path;
    std::string line;
};

/// What logging does when the queue is full.
enum class OverflowPolicy { Drop, Block };

/// The bounded queue from every thread that logs to the one writer thread.
class WriterQueue {
public:
    enum class Admission { queued, full, closed };

    explicit WriterQueue(std::size_t capacity) : capacity_(capacity) {}

    Admission push(WriterRequest request, OverflowPolicy overflow);

    /// Absent at the deadline, or at once when the queue is closed and empty.
    std::optional<WriterRequest> pop(std::chrono::steady_clock::time_point deadline);

    /// Admits nothing more; what is queued can still be taken.
    void close();
    bool is_closed() const;

private:
    bool has_room() const;

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable filled_;
    std::condition_variable emptied_;
    std::deque<WriterRequest> requests_;
    bool writer_waiting_ = false;
    bool closed_ = false;
};

}  // namespace vesk
