#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "fanout/event.hpp"

namespace vesk {

/// Broadcasts envelopes to any number of receivers through one ring of the most recent ones.
/// Sending never waits, and costs the same however many receivers there are. Thread-safe.
class FanoutChannel {
public:
    struct Batch {
        /// How many envelopes left the ring before this receiver came for them.
        std::uint64_t missed = 0;
        std::vector<std::shared_ptr<const FanoutEnvelope>> envelopes;
    };

    /// Sees the envelopes sent after it was made. For one thread at a time.
    class Receiver {
    public:
        explicit Receiver(FanoutChannel& channel);
        Receiver(const Receiver&) = delete;
        Receiver& operator=(const Receiver&) = delete;
        ~Receiver();

        /// The next envelopes, up to the one that reaches `max_bytes`. Does not wait: after an
        /// empty batch, the next send calls the channel's waker.
        Batch receive(std::size_t max_bytes);

    private:
        FanoutChannel& channel_;
        std::uint64_t next_;
    };

    explicit FanoutChannel(std::size_t capacity) : ring_(capacity) {}

    bool has_receivers() const { return receivers_ > 0; }

    /// Discards the envelope when there is no receiver.
    void send(FanoutEnvelope envelope);

    /// `waker` runs on the sender's thread with the channel locked, so it may only signal.
    void set_waker(std::function<void()> waker);

private:
    std::mutex mutex_;
    std::vector<std::shared_ptr<const FanoutEnvelope>> ring_;
    std::uint64_t sent_ = 0;
    std::atomic<std::size_t> receivers_ = 0;
    bool receiver_waiting_ = false;
    std::function<void()> waker_;
};

}  // namespace vesk
