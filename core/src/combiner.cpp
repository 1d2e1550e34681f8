#include "core/src/combiner.hpp"

#include <utility>

namespace vesk {
namespace {

/// Bounds how long one caller is kept working for the others.
constexpr int max_pieces_for_others = 32;

/// Waking a thread takes time from the one that works, so it wakes one, which wakes the next.
constexpr int pieces_per_wake = 4;

}  // namespace

void Combiner::Waiter::run() {
    try {
        work();
    } catch (...) {
        failure = std::current_exception();
    }
}

void Combiner::execute(const std::function<void()>& work) {
    Waiter self{work};
    std::unique_lock lock(mutex_);
    waiters_.push_back(&self);
    self.woken.wait(lock, [&] { return self.released || waiters_.front() == &self; });
    if (!self.released) take_turn(lock);
    release(self.also_done);
    if (self.failure) std::rethrow_exception(self.failure);
}

// The caller's own piece comes last: its result could not be returned any sooner.
void Combiner::take_turn(std::unique_lock<std::mutex>& lock) {
    const auto run_and_remove = [&](int place) {
        auto* waiter = waiters_[place];
        lock.unlock();
        waiter->run();
        lock.lock();
        waiters_.erase(waiters_.begin() + place);
        return waiter;
    };

    Waiter* done = nullptr;
    for (int served = 1; served <= max_pieces_for_others && waiters_.size() > 1; ++served) {
        auto* other = run_and_remove(1);
        other->also_done = std::exchange(done, other);
        if (served % pieces_per_wake == 0) release(std::exchange(done, nullptr));
    }
    release(done);
    run_and_remove(0);
    if (!waiters_.empty()) waiters_.front()->woken.notify_one();
}

void Combiner::release(Waiter* waiter) {
    if (waiter == nullptr) return;
    waiter->released = true;
    waiter->woken.notify_one();
}

}  // namespace vesk
