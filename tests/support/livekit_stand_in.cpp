/*
 * Plays a LiveKit server on the loopback interface, over plain HTTP or TLS, for code that lists
 * the participants of a room. Each accepted connection gets a stream and one request: serve checks
 * the path, body and token, and calls answer_ only when all are right. A malformed request gets
 * 400 and a bad token 401.
 */
#include "tests/support/livekit_stand_in.hpp"

#include <csignal>

#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "core/src/base64.hpp"
#include "core/src/text.hpp"

namespace vesk::test {
namespace {

class TlsStream : public Stream {
public:
    TlsStream(FileDescriptor socket, SSL_CTX* context)
        : Stream(std::move(socket)), tls_(SSL_new(context), SSL_free) {
        // SSL_write on a connection the peer has closed would raise SIGPIPE and kill the test
        // process.
        std::signal(SIGPIPE, SIG_IGN);
        SSL_set_fd(tls_.get(), fd());
        // No explicit handshake is needed: in accept state the first read or write performs it.
        SSL_set_accept_state(tls_.get());
    }

    void write(std::string_view bytes) override {
        SSL_write(tls_.get(), bytes.data(), static_cast<int>(bytes.size()));
    }

private:
    std::size_t receive(std::span<char> room) override {
        // SSL_read gives zero or less at the end or on an error; both become 0 bytes.
        return std::max(0, SSL_read(tls_.get(), room.data(), static_cast<int>(room.size())));
    }

    std::shared_ptr<SSL> tls_;
};

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::shared_ptr<SSL_CTX> self_signed_context(const Path& certificate_file) {
    const std::shared_ptr<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"),
                                        EVP_PKEY_free);
    const std::shared_ptr<X509> certificate(X509_new(), X509_free);
    auto* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, bytes_of("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), name);
    // Valid from a minute ago, so a small clock difference does no harm, until an hour from now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
    X509_set_pubkey(certificate.get(), key.get());
    // Ed25519 has its digest built in, so none is passed. Signing comes last because the signature
    // covers the fields set above.
    X509_sign(certificate.get(), key.get(), nullptr);
    const std::shared_ptr<BIO> file(BIO_new_file(certificate_file.c_str(), "w"), BIO_free);
    PEM_write_bio_X509(file.get(), certificate.get());

    std::shared_ptr<SSL_CTX> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    SSL_CTX_use_certificate(context.get(), certificate.get());
    SSL_CTX_use_PrivateKey(context.get(), key.get());
    return context;
}

FileDescriptor listen_on_loopback(int& port) {
    FileDescriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // No port is set, so the kernel picks a free one, which getsockname reports below.
    sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    socklen_t size = sizeof address;
    check_os(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), size));
    check_os(::listen(socket.get(), 16));
    check_os(::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size));
    port = ntohs(address.sin_port);
    return socket;
}

std::string from_base64url(std::string_view text) {
    auto standard = replace_all(replace_all(text, "-", "+"), "_", "/");
    // Restores the padding that base64url leaves out: 43 characters, the length of an encoded
    // SHA-256 signature, get one =.
    return base64_decode(standard.append((4 - text.size() % 4) % 4, '=')).value();
}

}  // namespace

std::optional<Json> verified_claims(std::string_view token) {
    const auto parts = split(token, '.');
    // Tokens use unpadded base64url, so these characters mark a wrong encoding.
    if (parts.size() != 3 || token.find_first_of("+/=") != std::string_view::npos) {
        return std::nullopt;
    }

    // The signature covers header and payload with the dot between them.
    const auto content = token.substr(0, token.rfind('.'));
    std::array<unsigned char, 32> signature{};
    HMAC(EVP_sha256(), livekit_secret, static_cast<int>(std::strlen(livekit_secret)),
         bytes_of(content), content.size(), signature.data(), nullptr);
    if (from_base64url(parts[2]) != std::string(signature.begin(), signature.end())) {
        return std::nullopt;
    }
    if (Json::parse(from_base64url(parts[0]))["alg"] != "HS256") return std::nullopt;
    return std::make_optional(Json::parse(from_base64url(parts[1])));
}

// Each participant takes six bytes: field 1 of length 4, holding field 1 of length 2 with the text
// PA.
std::string participants_reply(int count) {
    std::string reply;
    while (count-- > 0) reply += "\x0A\x04\x0A\x02PA";
    return reply;
}

LiveKitStandIn::LiveKitStandIn(Transport transport, Answer answer, std::string path_prefix)
    : answer_(std::move(answer)),
      path_prefix_(std::move(path_prefix)),
      tls_(transport == Transport::https ? self_signed_context(certificate_file()) : nullptr),
      acceptor_(listen_on_loopback(port_), [this](FileDescriptor socket) {
          const auto stream = tls_ ? std::make_unique<TlsStream>(std::move(socket), tls_.get())
                                   : std::make_unique<Stream>(std::move(socket));
          serve(*stream);
      }) {}

LiveKitConfig LiveKitStandIn::config(std::string_view host) const {
    return {livekit_key, livekit_secret,
            fmt::format("{}://{}:{}{}", tls_ ? "wss" : "ws", host, port_, path_prefix_)};
}

void LiveKitStandIn::serve(Stream& stream) const {
    const auto request = read_http(stream).value();
    // Skips the tag and the length byte. Rebuilding the body below then checks both; this works
    // for names under 128 bytes, whose length fits in one byte.
    const auto room = request.body.substr(2);
    const auto request_line =
        fmt::format("POST {}/twirp/livekit.RoomService/ListParticipants ", path_prefix_);
    if (!request.head.starts_with(request_line) ||
        request.header("content-type") != "application/protobuf" ||
        request.body != fmt::format("\x0A{:c}{}", static_cast<char>(room.size()), room)) {
        return stream.write(http_response(400, ""));
    }

    const auto authorization = request.header("authorization");
    // Skips the seven characters of "Bearer ", which are checked just below. A rejected token
    // becomes null, whose iss matches nothing, so the comparison stops before it reads nbf.
    auto claims = verified_claims(authorization.substr(7)).value_or(Json());
    const bool is_admin = authorization.starts_with("Bearer ") && claims["iss"] == livekit_key &&
                          claims["video"]["roomAdmin"] == true && claims["video"]["room"] == room &&
                          !claims.contains("sub") &&
                          claims["exp"] == claims["nbf"].get<Id>() + 21'600;
    stream.write(is_admin ? answer_(room) : http_response(401, ""));
}

}  // namespace vesk::test
