#pragma once

#include <chrono>
#include <string_view>

#include "livekit/config.hpp"

namespace vesk {

/// The configured URL with http:// for ws:// or https:// for wss://; absent for any other scheme.
std::optional<std::string> room_service_url(std::string_view websocket_url);

/// The one call that the service makes to LiveKit: Twirp, with protobuf bodies.
struct RoomServiceClient {
    /// How many people are in the room. Only a 200 reply that decodes whole gives a count. Blocks.
    std::expected<std::size_t, std::string> list_participants(std::string_view room) const;

    std::string base_url;
    LiveKitConfig config;
    std::chrono::milliseconds timeout = std::chrono::seconds(10);
    /// The certificates to trust; the system's public roots when absent.
    std::optional<std::string> trusted_roots_file;
};

}  // namespace vesk
