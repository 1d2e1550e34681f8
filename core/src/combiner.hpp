#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

namespace vesk {

/// Runs work from many threads one piece at a time, as a mutex would, except that the thread whose
/// turn it is also runs the pieces waiting behind it. Under load that spares waking another core,
/// with cold caches, between every two pieces.
class Combiner {
public:
    /// Returns, or throws, what `work` does. It may run on another caller's thread.
    template <class Work>
    auto run(Work work) {
        std::optional<std::invoke_result_t<Work>> result;
        execute([&] { result.emplace(work()); });
        return *std::move(result);
    }

private:
    struct Waiter {
        void run();

        const std::function<void()>& work;
        std::exception_ptr failure;
        std::condition_variable woken;
        bool released = false;
        /// Another whose work is done, and whom this one releases in turn.
        Waiter* also_done = nullptr;
    };

    void execute(const std::function<void()>& work);
    void take_turn(std::unique_lock<std::mutex>& lock);
    static void release(Waiter* waiter);

    std::mutex mutex_;
    /// The first is the one whose turn it is.
    std::deque<Waiter*> waiters_;
};

}  // namespace vesk
