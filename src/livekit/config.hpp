#pragma once

#include <expected>
#include <optional>
#include <string>

namespace vesk {

struct LiveKitConfig {
    std::string api_key;
    /// Signs every token. Never logged, never sent.
    std::string api_secret;
    /// The WebSocket URL, handed to clients as it was configured.
    std::string url;
};

/// Takes each setting from its option, or else from the environment; an empty text counts as
/// absent. Absent when a setting is missing. A secret file that is unreadable or blank is an error.
std::expected<std::optional<LiveKitConfig>, std::string> resolve_livekit_config(
    const std::optional<std::string>& url, const std::optional<std::string>& api_key,
    const std::optional<std::string>& api_secret_file);

}  // namespace vesk
