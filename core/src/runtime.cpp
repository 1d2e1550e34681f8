#include "core/src/runtime.hpp"

#include <algorithm>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "core/src/error.hpp"

namespace vesk {
namespace {

namespace asio = boost::asio;

/// The loop that this thread runs, if it is a worker.
thread_local asio::io_context* own_loop = nullptr;

/// Thrown through `io_context::run` to end whichever worker is free to pick it up.
struct Retire {};

void retire_worker() {
    throw Retire{};
}

void start_worker(asio::io_context& loop) {
    std::thread([&loop] {
        own_loop = &loop;
        try {
            loop.run();
        } catch (const Retire&) {
            own_loop = nullptr;
        }
    }).detach();
}

}  // namespace

unsigned worker_count() {
    return std::max(2U, std::thread::hardware_concurrency());
}

asio::io_context& start_runtime() {
    // Never destroyed: its workers are never joined.
    static auto& loop = *new asio::io_context;
    loop.get_executor().on_work_started();

    for (unsigned i = 0; i < worker_count(); ++i) start_worker(loop);
    return loop;
}

// When the system has no thread to spare, the wait goes ahead without a stand-in.
BlockingSection::BlockingSection()
    : lent_(own_loop != nullptr && attempt([] { start_worker(*own_loop); })) {}

// Should the loop fail to take the retirement, the stand-in simply stays on as one more worker.
BlockingSection::~BlockingSection() {
    if (lent_) ignore_failure([] { asio::post(*own_loop, &retire_worker); });
}

}  // namespace vesk
