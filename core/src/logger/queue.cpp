/*
 * Hands lines from many logging threads to one writer under a single mutex. `filled_` wakes the
 * writer and `emptied_` wakes loggers that wait for room. The writer calls `pop` until it meets a
 * Shutdown, then `drain_one` until that finds nothing and closes the queue.
 */
#include "core/src/logger/queue.hpp"

namespace vesk {

WriterQueue::Admission WriterQueue::push(WriterRequest::Write request, OverflowPolicy overflow) {
    std::unique_lock lock(mutex_);
    if (overflow == OverflowPolicy::Block) {
        // Closing must end the wait too, or a logger would hang once the writer is gone.
        emptied_.wait(lock, [&] { return closed_ || has_room(); });
    }
    if (closed_) return Admission::closed;
    // Under Block the wait has already ensured room, so this answer is for Drop.
    if (!has_room()) return Admission::full;

    requests_.push_back({std::move(request)});
    filled_.notify_one();
    return Admission::queued;
}

void WriterQueue::request_shutdown() {
    const std::scoped_lock lock(mutex_);
    requests_.push_back({WriterRequest::Shutdown{}});
    filled_.notify_one();
}

std::optional<WriterRequest> WriterQueue::pop(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    // A waiting writer counts as room in `has_room`, so a blocked logger is told to look again.
    writer_waiting_ = true;
    emptied_.notify_one();
    filled_.wait_until(lock, deadline, [&] { return !requests_.empty(); });
    writer_waiting_ = false;
    if (requests_.empty()) return std::nullopt;

    auto request = std::move(requests_.front());
    requests_.pop_front();
    emptied_.notify_one();
    return request;
}

std::optional<WriterRequest::Write> WriterQueue::drain_one() {
    const std::scoped_lock lock(mutex_);
    while (!requests_.empty()) {
        auto request = std::move(requests_.front());
        requests_.pop_front();
        emptied_.notify_one();
        if (auto* write = std::get_if<WriterRequest::Write>(&request.value)) {
            return std::move(*write);
        }
    }
    // Set under the same lock that saw the queue empty, so no line can slip in between and be left
    // behind.
    closed_ = true;
    emptied_.notify_all();
    return std::nullopt;
}

// Even a queue of capacity 0 can hand a request to a writer that is waiting for one.
bool WriterQueue::has_room() const {
    return requests_.size() < capacity_ || (writer_waiting_ && requests_.empty());
}

}  // namespace vesk
