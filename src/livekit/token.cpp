/*
 * Mints JSON Web Tokens for LiveKit. The two public functions choose the claims and the lifetime,
 * and sign adds the issuer and the validity window, then encodes and signs the whole with the API
 * secret. A participant's token lasts 15 minutes, and the service's own, which carries roomAdmin
 * for one room, lasts six hours.
 */
#include "livekit/token.hpp"

#include <openssl/hmac.h>
#include <openssl/sha.h>

#include "core/src/base64.hpp"
#include "core/src/json.hpp"
#include "core/src/time.hpp"

namespace vesk {
namespace {

using namespace std::chrono_literals;

/// A JSON Web Token signed with HS256.
std::expected<std::string, std::string> sign(const LiveKitConfig& config, Json claims,
                                             std::chrono::seconds lifetime) {
    // Both bounds come from one reading of the clock, so they lie exactly `lifetime` apart.
    const auto now = utc_now().time_since_epoch();
    claims["iss"] = config.api_key;
    claims["nbf"] = now.count();
    claims["exp"] = (now + lifetime).count();
    // The signature covers this encoded text and not the JSON, so the very same bytes must be
    // sent.
    const auto content = base64url_encode(R"({"alg":"HS256","typ":"JWT"})") + '.' +
                         base64url_encode(json_text(claims));

    // HMAC writes its 32 raw bytes straight into this string, so it must have its full size
    // beforehand.
    std::string signature(SHA256_DIGEST_LENGTH, '\0');
    if (HMAC(EVP_sha256(), config.api_secret.data(), static_cast<int>(config.api_secret.size()),
             reinterpret_cast<const unsigned char*>(content.data()), content.size(),
             reinterpret_cast<unsigned char*>(signature.data()), nullptr) == nullptr) {
        return std::unexpected("failed to generate LiveKit token: HMAC-SHA256 is unavailable");
    }
    return content + '.' + base64url_encode(signature);
}

}  // namespace

std::expected<std::string, std::string> mint_livekit_token(const LiveKitConfig& config,
                                                           std::string_view room_name,
                                                           std::string_view identity,
                                                           std::string_view name) {
    // An empty room or identity is refused before anything is signed; an empty name is let
    // through.
    if (room_name.empty()) return std::unexpected("room_name cannot be empty");
    if (identity.empty()) return std::unexpected("identity cannot be empty");

    // Denied grants are spelled out as false instead of resting on the server's defaults.
    // canPublish opens publishing, and canPublishSources narrows it to the microphone.
    const Json grants = {
        {"room", room_name},
        {"roomJoin", true},
        {"canPublish", true},
        {"canSubscribe", true},
        // LiveKit reads a missing publish grant as allowed.
        {"canPublishData", false},
        {"canPublishSources", Json::array({"microphone"})},
        {"roomCreate", false},
        {"roomList", false},
        {"roomRecord", false},
        {"roomAdmin", false},
        {"canUpdateOwnMetadata", false},
        {"ingressAdmin", false},
        {"hidden", false},
        {"recorder", false},
        {"destinationRoom", ""},
    };
    return sign(config, {{"sub", identity}, {"name", name}, {"video", grants}}, 15min);
}

std::expected<std::string, std::string> mint_room_admin_token(const LiveKitConfig& config,
                                                              std::string_view room_name) {
    return sign(config, {{"video", {{"room", room_name}, {"roomAdmin", true}}}}, 6h);
}

}  // namespace vesk
