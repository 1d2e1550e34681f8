/*
 * Calls a function once a period on its own thread and keeps one failed call from ending the
 * series. The loop alternates between `sleep_until`, which waits for the next tick or a stop
 * request, and `guarded_tick`, which makes the call and logs what it throws.
 */
#include "tasks/panic_guard.hpp"

#include <condition_variable>
#include <mutex>

#include "core/src/error.hpp"
#include "core/src/log.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::panic_guard"};

void log_task_panic(std::string_view task_name, std::string_view failure) {
    log.error("background task tick panicked — loop continues, this tick discarded",
              {{"task", task_name}, {"panic_message", failure}});
}

/// False when the thread is asked to stop first.
bool sleep_until(const std::stop_token& stop, std::chrono::steady_clock::time_point time) {
    std::mutex mutex;
    std::unique_lock lock(mutex);
    // Nobody notifies this variable, and the predicate is always false, so only the deadline or a
    // stop request ends the wait.
    std::condition_variable_any().wait_until(lock, stop, time, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace

void guarded_tick(std::string_view task_name, const std::function<void()>& pass) {
    try {
        pass();
    } catch (const std::exception& failure) {
        log_task_panic(task_name, describe(failure));
    } catch (const char* text) {
        log_task_panic(task_name, text);
    } catch (const std::string& text) {
        log_task_panic(task_name, text);
    } catch (...) {
        log_task_panic(task_name, "<non-string panic payload>");
    }
}

std::jthread spawn_guarded_loop(std::string_view task_name, std::chrono::milliseconds period,
                                std::function<void()> pass) {
    // The name is copied, since the caller's view may end before the thread does.
    return std::jthread([name = std::string(task_name), period,
                         pass = std::move(pass)](const std::stop_token& stop) {
        // Ticks advance from the previous tick, not from the present. With a period of 10 s, a
        // pass that runs from 10 to 35 is followed at once by those due at 20 and 30, and then by
        // the one at 40. A stop is noticed only between passes.
        for (auto tick = std::chrono::steady_clock::now() + period; sleep_until(stop, tick);
             tick += period) {
            guarded_tick(name, pass);
        }
    });
}

}  // namespace vesk
