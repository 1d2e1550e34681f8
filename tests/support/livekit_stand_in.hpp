#pragma once

#include <openssl/ssl.h>

#include "livekit/config.hpp"
#include "tests/harness/process.hpp"
#include "tests/harness/wire.hpp"
#include "tests/support/acceptor.hpp"

namespace vesk::test {

inline constexpr const char* livekit_key = "test-key";
inline constexpr const char* livekit_secret = "not-a-real-secret";

/// The claims of an access token, if it is well formed and signed with `livekit_secret`.
std::optional<Json> verified_claims(std::string_view token);

/// The body of a reply that lists this many participants.
std::string participants_reply(int count);

/// Takes the place of LiveKit's room service on loopback. It refuses a request with the wrong path,
/// type or token, and leaves the others to `answer`, which gives the whole response for a room.
class LiveKitStandIn {
public:
    enum class Transport { http, https };
    using Answer = std::function<std::string(const std::string& room)>;

    /// Serves below `path_prefix`, as a server behind a proxy would.
    LiveKitStandIn(Transport transport, Answer answer, std::string path_prefix = "");

    /// With a WebSocket URL. Over HTTPS the certificate is self-signed, for the host 127.0.0.1.
    LiveKitConfig config(std::string_view host = "127.0.0.1") const;
    Path certificate_file() const { return directory_ / "certificate.pem"; }

private:
    void serve(Stream& stream) const;

    Answer answer_;
    std::string path_prefix_;
    TempDir directory_;
    std::shared_ptr<SSL_CTX> tls_;
    int port_ = 0;
    Acceptor acceptor_;
};

}  // namespace vesk::test
