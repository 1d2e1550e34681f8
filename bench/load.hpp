#pragma once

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

/// The median time in milliseconds that a request takes, made `samples` times on one connection.
double median_latency_ms(const Path& socket, const std::string& request, int samples);

/// Makes the request over and over on a connection of its own, until this ends.
class Loop {
public:
    Loop(const Path& socket, std::string request);

private:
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
