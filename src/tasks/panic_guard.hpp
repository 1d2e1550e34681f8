#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <thread>

namespace vesk {

/// Runs one pass of a background loop. Whatever the pass throws is logged and goes no further.
void guarded_tick(std::string_view task_name, const std::function<void()>& pass);

/// Runs the guarded pass once a period on a thread of its own, first one period from now. Passes
/// that fell due during a slow one follow at once. Destroying the result ends the loop.
[[nodiscard]] std::jthread spawn_guarded_loop(std::string_view task_name,
                                              std::chrono::milliseconds period,
                                              std::function<void()> pass);

}  // namespace vesk
