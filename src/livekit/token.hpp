#pragma once

#include <string_view>

#include "livekit/config.hpp"

namespace vesk {

/// An access token, good for 15 minutes, with which `identity` may join the room, listen and speak.
std::expected<std::string, std::string> mint_livekit_token(const LiveKitConfig& config,
                                                           std::string_view room_name,
                                                           std::string_view identity,
                                                           std::string_view name);

/// An access token with which the service itself may ask about the room.
std::expected<std::string, std::string> mint_room_admin_token(const LiveKitConfig& config,
                                                              std::string_view room_name);

}  // namespace vesk
