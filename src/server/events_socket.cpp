/*
 * Streams the envelopes of a FanoutChannel to every reader connected to events.sock. The accept
 * loop gives each reader a receiver and a forwarder coroutine, which writes out what has piled up
 * and waits on news_ when there is nothing. The channel's waker ends that wait. All coroutines run
 * on one thread, so they share news_ without a lock.
 */
#include "server/events_socket.hpp"

#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "server/logging.hpp"
#include "server/sockets.hpp"

namespace vesk {
namespace {

using Acceptor = asio::basic_socket_acceptor<Protocol, Executor>;
using Clock = std::chrono::steady_clock;
using Timer = asio::basic_waitable_timer<Clock, asio::wait_traits<Clock>, Executor>;

/// What has piled up for a reader goes out in writes of about this size.
constexpr std::size_t max_batch_bytes = 64UL * 1024;

}  // namespace

class EventsSocket::Loop {
public:
    // The waker posts its cancel instead of calling it, because a timer must not be used from two
    // threads at once. The thread starts last, when the waker and the accept loop are in place.
    Loop(FileDescriptor listener, FanoutChannel& channel)
        : channel_(channel), acceptor_(adopt<Acceptor>(io_, std::move(listener))) {
        // Before the first reader can wait for it.
        channel_.set_waker([this] { asio::post(io_, [this] { news_.cancel(); }); });
        asio::co_spawn(io_, events_accept_loop(), asio::detached);
        thread_ = std::jthread([this] { io_.run(); });
    }

    ~Loop() {
        // The waker captures `this`, so it is removed before anything is torn down.
        channel_.set_waker(nullptr);
        io_.stop();
    }

private:
    Task<> events_accept_loop() {
        for (;;) {
            Socket reader(io_);
            const auto [error] = co_await acceptor_.async_accept(reader, asio::as_tuple(use_task));
            if (!error) {
                // Made before the forwarder is spawned, and owned by it from then on, so it goes
                // away with the connection.
                auto receiver = std::make_unique<FanoutChannel::Receiver>(channel_);
                asio::co_spawn(io_, events_forwarder(std::move(reader), std::move(receiver)),
                               asio::detached);
                continue;
            }
            server_log.warn("events.sock accept error", {{"error", error.message()}});
            // An accept error can persist, as when descriptors run out, and would otherwise make
            // this loop spin.
            Timer pause(io_, accept_retry_delay);
            co_await pause.async_wait(use_task);
        }
    }

    /// Ends, silently, with the first write that fails.
    Task<> events_forwarder(Socket reader, std::unique_ptr<FanoutChannel::Receiver> receiver) {
        std::vector<asio::const_buffer> frames;
        for (;;) {
            const auto batch = receiver->receive(max_batch_bytes);
            if (batch.missed > 0) {
                server_log.warn("events.sock subscriber lagged", {{"dropped", batch.missed}});
            }
            if (batch.envelopes.empty()) {
                // No wake-up is lost between the empty batch and this wait: the cancel runs on
                // this same thread, which is busy until the wait has begun. The wait ends with an
                // error, which as_tuple turns into an ignored value.
                co_await news_.async_wait(asio::as_tuple(use_task));
                continue;
            }
            frames.clear();
            // The buffers refer to the envelopes' bytes without copying them, so `batch` must live
            // until the write is done.
            for (const auto& envelope : batch.envelopes) {
                frames.push_back(asio::buffer(envelope->frame()));
            }
            co_await asio::async_write(reader, std::span(frames), use_task);
        }
    }

    FanoutChannel& channel_;
    asio::io_context io_{1};
    Acceptor acceptor_;
    /// Never expires. Forwarders with nothing to write wait on it, and cancelling it wakes them
    /// all.
    Timer news_{io_, Clock::time_point::max()};
    // Declared last, so it is destroyed first: it joins while all that its loop uses still exists.
    std::jthread thread_;
};

EventsSocket::EventsSocket(FileDescriptor listener, FanoutChannel& channel)
    : loop_(std::make_unique<Loop>(std::move(listener), channel)) {}

// Defined here because unique_ptr can delete a Loop only where the class is complete.
EventsSocket::~EventsSocket() = default;

}  // namespace vesk
