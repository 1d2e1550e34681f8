#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "core/src/file.hpp"

namespace vesk {

inline constexpr std::string_view service_name = "vesk_palisk";
inline constexpr std::string_view service_version = PALISK_VERSION;

/// The command line was answered by itself: print `text` and exit with `status`.
struct EarlyExit {
    /// 0 for help and the version, which go to standard output; 2 for a malformed command line.
    int status;
    std::string text;
};

struct CliArgs {
    /// `arguments` begins with the program's path. An option not given falls back to its variable.
    static std::expected<CliArgs, EarlyExit> parse(std::span<const char* const> arguments);

    std::optional<std::string> auth_mode;
    std::optional<std::string> livekit_url;
    std::optional<std::string> livekit_api_key;
    std::optional<std::string> livekit_api_secret_file;
    bool seed_dev_users = false;
    bool seed_dev_rbac = false;
};

/// The directory of rpc.sock and events.sock.
Path socket_dir();

}  // namespace vesk
