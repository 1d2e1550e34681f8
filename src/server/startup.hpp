#pragma once

#include <span>

namespace vesk {

/// Starts the service and serves until the process is killed. Returns an exit status only when the
/// command line asked for help or was malformed, and throws when start-up fails.
int run_service(std::span<const char* const> arguments);

}  // namespace vesk
