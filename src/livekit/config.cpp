/*
 * Settles the LiveKit URL, key and secret from options, environment variables and a secret file,
 * and yields a configuration once all of them are present. Each setting passes through
 * first_given, so the order in which its sources are listed is their precedence.
 */
#include "livekit/config.hpp"

#include <fmt/format.h>

#include "core/src/environment.hpp"
#include "core/src/error.hpp"
#include "core/src/file.hpp"
#include "core/src/result.hpp"
#include "core/src/text.hpp"

namespace vesk {
namespace {

// Sources are listed from strongest to weakest. An empty text is passed over like an absent one,
// so {"", "b"} yields "b".
std::optional<std::string> first_given(std::initializer_list<std::optional<std::string>> sources) {
    for (const auto& source : sources) {
        if (source && !source->empty()) return source;
    }
    return std::nullopt;
}

std::expected<std::string, std::string> read_secret_file(const std::string& path) {
    const auto unreadable = [&](std::string_view reason) {
        return std::unexpected(
            fmt::format("failed to read --livekit-api-secret-file '{}': {}", path, reason));
    };
    const auto text = attempt([&] { return read_file(path); });
    if (!text) return unreadable(text.error());
    if (utf8_error(*text)) return unreadable("stream did not contain valid UTF-8");

    // A newline at the end of the file would otherwise become part of the signing key.
    const auto secret = trim(*text);
    if (secret.empty()) {
        return std::unexpected(
            fmt::format("--livekit-api-secret-file '{}' is empty (or whitespace-only)", path));
    }
    return std::string(secret);
}

}  // namespace

std::expected<std::optional<LiveKitConfig>, std::string> resolve_livekit_config(
    const std::optional<std::string>& url, const std::optional<std::string>& api_key,
    const std::optional<std::string>& api_secret_file) {
    const auto key = first_given({api_key, env_text("LIVEKIT_API_KEY")});
    const auto address = first_given({url, env_text("LIVEKIT_URL"), env_text("LIVEKIT_WS_URL")});
    auto secret = first_given({env_text("LIVEKIT_API_SECRET")});
    // A named file replaces the environment's secret. It is read before the check below, so a bad
    // file is an error even when the key or the URL is missing.
    if (const auto file = first_given({api_secret_file})) secret = TRY(read_secret_file(*file));

    if (!key || !secret || !address) return std::nullopt;
    return LiveKitConfig{.api_key = *key, .api_secret = *secret, .url = *address};
}

}  // namespace vesk
