/*
 * Counts sent envelopes in one running number, from which both the ring slot and each receiver's
 * backlog follow, so a sender never tracks who has read what.
 */
#include "fanout/channel.hpp"

#include <utility>

namespace vesk {

FanoutChannel::Receiver::Receiver(FanoutChannel& channel) : channel_(channel) {
    const std::scoped_lock lock(channel_.mutex_);
    next_ = channel_.sent_;
    ++channel_.receivers_;
}

FanoutChannel::Receiver::~Receiver() {
    --channel_.receivers_;
}

FanoutChannel::Batch FanoutChannel::Receiver::receive(std::size_t max_bytes) {
    const std::scoped_lock lock(channel_.mutex_);
    const auto& ring = channel_.ring_;
    const auto behind = channel_.sent_ - next_;
    // Set under the same lock as the count, so no send can slip in between finding nothing and
    // asking to be woken.
    if (behind == 0) channel_.receiver_waiting_ = true;

    // With 4 slots, 10 sent and `next_` at 2, `behind` is 8, so 4 are missed and reading resumes
    // at 6, the oldest envelope still held.
    Batch batch{.missed = behind > ring.size() ? behind - ring.size() : 0};
    next_ += batch.missed;
    for (std::size_t bytes = 0; next_ < channel_.sent_ && bytes < max_bytes; ++next_) {
        bytes += batch.envelopes.emplace_back(ring[next_ % ring.size()])->frame().size();
    }
    return batch;
}

void FanoutChannel::send(FanoutEnvelope envelope) {
    auto shared = std::make_shared<const FanoutEnvelope>(std::move(envelope));
    const std::scoped_lock lock(mutex_);
    if (!has_receivers()) return;
    // The swap leaves the displaced envelope in `shared`, which was declared before the lock and
    // is therefore released after it.
    ring_[sent_++ % ring_.size()].swap(shared);
    if (std::exchange(receiver_waiting_, false) && waker_) waker_();
}

void FanoutChannel::set_waker(std::function<void()> waker) {
    const std::scoped_lock lock(mutex_);
    waker_ = std::move(waker);
}

}  // namespace vesk
