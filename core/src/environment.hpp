#pragma once

#include <optional>
#include <string>

namespace vesk {

/// The variable's bytes, if it is set.
std::optional<std::string> env_bytes(const char* name);

/// The variable's text, if it is set and is valid UTF-8.
std::optional<std::string> env_text(const char* name);

/// The directory in which each Vesk service has a folder for its sockets.
std::string socket_root();

}  // namespace vesk
