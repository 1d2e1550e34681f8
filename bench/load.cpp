/*
 * Puts load on a server over its sockets and measures the answers, as a rate or as sorted call
 * times. For a rate, `drive` splits the connections among a few threads, each polling its own
 * `StreamSet`, and adds up their counts once the last replies are in. Call times over a socket
 * come from one blocking round trip after another, and a reply without a result throws instead of
 * being timed. `Loop` and `EventReaders` work on background threads that keep a pointer to their
 * object, so neither object may move meanwhile.
 */
#include "bench/load.hpp"

#include <algorithm>
#include <cmath>
#include <future>

#include <fmt/format.h>
#include <poll.h>

namespace vesk::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::duration<double> run_time = 2s;
/// The load shares the machine with the server, so it gets only a few threads.
constexpr int load_threads = 4;

/// Connections that one thread serves in turn.
class StreamSet {
public:
    StreamSet(const Path& socket, int count) {
        for (int i = 0; i < count; ++i) {
            watched_.push_back({.fd = streams_.emplace_back(socket).fd(), .events = POLLIN});
        }
    }

    std::vector<Stream>& streams() { return streams_; }

    // Waits at most 50 ms, so that a caller can look at its stop token even when nothing arrives.
    // `poll` reports a hang-up or an error unasked, so such a stream is served too.
    void for_each_readable(const std::function<void(Stream&, std::size_t)>& serve) {
        ::poll(watched_.data(), watched_.size(), 50);
        for (std::size_t i = 0; i < streams_.size(); ++i) {
            if (watched_[i].revents != 0) serve(streams_[i], i);
        }
    }

private:
    std::vector<Stream> streams_;
    std::vector<pollfd> watched_;
};

void expect_result(const HttpMessage& reply) {
    if (!reply.body.contains(R"("result":)")) throw std::runtime_error("failed: " + reply.body);
}

std::uint64_t drive_until(Clock::time_point end, const Path& socket, const std::string& request,
                          int connections) {
    StreamSet set(socket, connections);
    for (auto& stream : set.streams()) stream.write(request);

    std::uint64_t answered = 0;
    // `connections` counts those still owed a reply. One that comes after `end` is counted but
    // brings no new request, so nothing is left in flight.
    while (connections > 0) {
        set.for_each_readable([&](Stream& stream, std::size_t /*index*/) {
            expect_result(read_http(stream).value());
            ++answered;
            if (Clock::now() < end) return stream.write(request);
            --connections;
        });
    }
    return answered;
}

double per_second(std::uint64_t count, Clock::time_point start) {
    return static_cast<double>(count) / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

double calls_per_second(const std::function<void()>& work) {
    const auto start = Clock::now();
    std::uint64_t calls = 0;
    // The clock is read only between calls, so the last one may overrun; the rate divides by the
    // time really taken.
    for (; Clock::now() - start < run_time; ++calls) work();
    return per_second(calls, start);
}

Throughput drive(const Path& socket, const std::string& request, int connections,
                 std::chrono::milliseconds duration) {
    const auto start = Clock::now();
    const auto end = start + duration;
    // 32 connections make 4 shares of 8; a single connection makes one share of 1.
    std::vector<std::future<std::uint64_t>> shares(std::min(connections, load_threads));
    for (auto& share : shares) {
        share = std::async(std::launch::async, drive_until, end, socket, request,
                           connections / std::ssize(shares));
    }
    std::uint64_t answered = 0;
    // `get` waits for the thread's last reply, and rethrows what the thread threw.
    for (auto& share : shares) answered += share.get();
    return {per_second(answered, start), answered};
}

// Rounds the position up: of 200 times, the median is at index 100 (from 99.5) and the 99th
// percentile at 198 (from 197.01). Without times, the answer is 0.
double Latencies::at(double share) const {
    if (sorted_.empty()) return 0;
    const auto last = static_cast<double>(sorted_.size() - 1);
    return sorted_[static_cast<std::size_t>(std::ceil(share * last))];
}

double Latencies::time_over(double ms) const {
    double total = 0;
    // A time equal to `ms` is left out: over 500, the times 400, 500 and 700 give 700.
    for (auto time = std::ranges::upper_bound(sorted_, ms); time != sorted_.end(); ++time) {
        total += *time;
    }
    return total;
}

std::string Latencies::summary() const {
    return fmt::format("{:.1f} / {:.1f} / {:.1f} ms", median(), p99(), longest());
}

namespace {

double elapsed_ms(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double timed_call_ms(Stream& stream, const std::string& request) {
    return elapsed_ms([&] { expect_result(round_trip(stream, request)); });
}

}  // namespace

Latencies latencies(const std::function<void()>& work, int samples) {
    Latencies times;
    for (int i = 0; i < samples; ++i) times.add(elapsed_ms(work));
    return times;
}

Latencies latencies(const Path& socket, const std::vector<std::string>& requests) {
    Stream stream(socket);
    Latencies times;
    for (const auto& request : requests) times.add(timed_call_ms(stream, request));
    return times;
}

Latencies latencies(const Path& socket, const std::string& request, int samples) {
    return latencies(socket, std::vector<std::string>(samples, request));
}

Loop::Loop(const Path& socket, std::string request, std::chrono::milliseconds period,
           std::string undo)
    : thread_([this, stream = Stream(socket), request = std::move(request), period,
               undo = std::move(undo)](const std::stop_token& stop) mutable {
          // Turns are counted from the start, not from the last reply. With a period of 10 ms, a
          // first call of 35 ms is followed by the turns due at 10, 20 and 30 without a pause. A
          // period of zero never sleeps.
          for (auto next = Clock::now(); !stop.stop_requested(); next += period) {
              std::this_thread::sleep_until(next);
              times_.add(timed_call_ms(stream, request));
              if (!undo.empty()) expect_result(round_trip(stream, undo));
          }
      }) {}

// Joins before touching `times_`, which the thread fills without a lock. Works once, as a second
// join would throw.
Latencies Loop::stop() {
    thread_.request_stop();
    thread_.join();
    return std::move(times_);
}

EventReaders::EventReaders(const Path& socket, int count) : counts_(count) {
    const int each = count / load_threads;
    // 100 readers make 4 threads of 25, whose counts start at 0, 25, 50 and 75, so no two threads
    // write the same one.
    for (int first = 0; first < count; first += each) {
        threads_.emplace_back(
            [this, first, set = StreamSet(socket, each)](const std::stop_token& stop) mutable {
                while (!stop.stop_requested()) {
                    set.for_each_readable([&](Stream& stream, std::size_t index) {
                        // One read may bring in several frames. `poll` sees only the socket, so
                        // those already buffered must be taken now.
                        do {
                            read_frame(stream);
                            ++counts_[first + index];
                        } while (stream.has_buffered());
                    });
                }
            });
    }
    // The server does not say when it has accepted a reader.
    std::this_thread::sleep_for(200ms);
}

bool EventReaders::all_received(std::uint64_t frames) const {
    return eventually(
        [&] {
            // Counts only rise, so a reader with a frame too many never passes.
            return std::ranges::all_of(counts_, [&](const auto& count) { return count == frames; });
        },
        5s);
}

}  // namespace vesk::bench
