#pragma once

#include "core/src/log.hpp"

namespace vesk {

/// The target of start-up, the sockets and the request layer.
inline constexpr LogTarget server_log{"vesk_palisk_server"};

/// Starts the file logger, and sends every event that passes the filter to it and to the console.
void start_logging();

}  // namespace vesk
