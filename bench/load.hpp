#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "tests/harness/server.hpp"

namespace vesk::bench {

using namespace test;

/// Calls `work` over and over for a while. Returns the calls per second.
double calls_per_second(const std::function<void()>& work);

struct Throughput {
    double per_second;
    /// Every request that was answered, the ones in flight at the end included.
    std::uint64_t answered;
};

/// Keeps one request in flight on each connection for a while. Throws if a reply holds no result.
Throughput drive(const Path& socket, const std::string& request, int connections,
                 std::chrono::milliseconds duration = 2s);

/// How long calls took, in milliseconds, with what a median alone would hide.
class Latencies {
public:
    void add(double ms) { sorted_.insert(std::ranges::upper_bound(sorted_, ms), ms); }
    std::size_t count() const { return sorted_.size(); }
    double median() const { return at(0.5); }
    double p99() const { return at(0.99); }
    double longest() const { return at(1); }
    /// The time spent in the calls that took longer than `ms`.
    double time_over(double ms) const;
    /// "0.3 / 1.2 / 4.0 ms": the median, the 99th percentile and the longest.
    std::string summary() const;

private:
    double at(double share) const;
    std::vector<double> sorted_;
};

/// The times of `work` done `samples` times.
Latencies latencies(const std::function<void()>& work, int samples);
/// The times of each request in turn, on one connection.
Latencies latencies(const Path& socket, const std::vector<std::string>& requests);
/// The times of a request made `samples` times on one connection.
Latencies latencies(const Path& socket, const std::string& request, int samples);

/// Makes the request over and over on a connection of its own, until this ends: back to back, or
/// once every `period`. Each call is timed. An `undo` follows each call, untimed, for a request
/// that costs what it does only the first time, such as a pin.
class Loop {
public:
    Loop(const Path& socket, std::string request, std::chrono::milliseconds period = {},
         std::string undo = {});

    /// Ends the calls, and returns their times.
    Latencies stop();

private:
    Latencies times_;
    std::jthread thread_;
};

/// Readers of events.sock that count the frames they get.
class EventReaders {
public:
    EventReaders(const Path& socket, int count);

    /// Whether each reader comes to have exactly this many.
    bool all_received(std::uint64_t frames) const;

private:
    std::vector<std::atomic<std::uint64_t>> counts_;
    std::vector<std::jthread> threads_;
};

}  // namespace vesk::bench
