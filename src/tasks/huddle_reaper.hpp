#pragma once

#include <thread>

#include "app/app_state.hpp"
#include "livekit/room_service.hpp"

// A client that crashes never leaves its huddle. The reaper ends huddles that LiveKit reports
// empty.
namespace vesk {

/// Starts the loop, or logs why there is none and returns an empty thread.
[[nodiscard]] std::jthread spawn_huddle_reaper(
    AppState& state, std::chrono::milliseconds period = std::chrono::minutes(5));

/// Asks LiveKit about each running huddle older than five minutes, without holding the database
/// lock.
void huddle_reaper_pass(AppState& state, const RoomServiceClient& livekit);

}  // namespace vesk
