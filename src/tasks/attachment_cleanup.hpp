#pragma once

#include <thread>

#include "app/app_state.hpp"

namespace vesk {

/// Removes, once a period, the uploads that no message has claimed within a day.
[[nodiscard]] std::jthread spawn_attachment_cleanup(
    AppState& state, std::chrono::milliseconds period = std::chrono::hours(1));

}  // namespace vesk
