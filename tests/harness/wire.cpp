/*
 * Implements blocking socket streams and the small part of HTTP, JSON-RPC and event framing that
 * the tests speak. Reads take bytes from a buffer and refill it from the socket when it runs
 * short; the HTTP and frame readers are built on those reads, and the text builders produce what
 * is written.
 */
#include "tests/harness/wire.hpp"

#include <array>

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/src/error.hpp"
#include "core/src/text.hpp"
#include "core/src/unix_socket.hpp"

namespace vesk::test {

using namespace std::chrono_literals;

Stream::Stream(FileDescriptor socket) : socket_(std::move(socket)) {
    const timeval patience{.tv_sec = 300};
    check_os(::setsockopt(fd(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience));
}

Stream::Stream(const Path& socket_path)
    : Stream(connect_unix(socket_path, std::chrono::steady_clock::now() + 60s)) {}

void Stream::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a fatal SIGPIPE.
        const auto sent =
            TEMP_FAILURE_RETRY(::send(fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL));
        check_os(sent);
        bytes.remove_prefix(sent);
    }
}

std::size_t Stream::receive(std::span<char> room) {
    const auto count = TEMP_FAILURE_RETRY(::recv(fd(), room.data(), room.size(), 0));
    // A reset counts as the end of the stream, so readers return nothing rather than throw.
    if (count < 0 && errno == ECONNRESET) return 0;
    check_os(count);
    return count;
}

bool Stream::fill() {
    std::array<char, 65536> room;
    const auto count = receive(room);
    // Drops the bytes already consumed and resets the start in one step, then appends the new
    // ones.
    buffer_.erase(0, std::exchange(start_, 0)).append(room.data(), count);
    return count > 0;
}

std::optional<std::string> Stream::read(std::size_t count) {
    while (buffer_.size() - start_ < count) {
        if (!fill()) return std::nullopt;
    }
    return buffer_.substr(std::exchange(start_, start_ + count), count);
}

std::optional<std::string> Stream::read_through(std::string_view delimiter) {
    for (;;) {
        // Searches again from the start of the unread bytes, since a delimiter may arrive split
        // over two receives.
        const auto found = buffer_.find(delimiter, start_);
        if (found != std::string::npos) return read(found - start_ + delimiter.size());
        if (!fill()) return std::nullopt;
    }
}

bool Stream::becomes_readable(std::chrono::milliseconds patience) const {
    pollfd watched{.fd = fd(), .events = POLLIN};
    // The buffer is asked first, because poll knows nothing of bytes already taken from the
    // socket.
    return has_buffered() || ::poll(&watched, 1, static_cast<int>(patience.count())) > 0;
}

std::string HttpMessage::header(std::string_view name) const {
    const auto found = to_ascii_lower(head).find(std::string("\r\n").append(name).append(": "));
    if (found == std::string::npos) return "";
    // The 4 covers the line break before the name and the colon and space after it. The position
    // comes from a lower-cased copy but is applied to the original, so the value keeps its case.
    const auto start = found + name.size() + 4;
    return head.substr(start, head.find('\r', start) - start);
}

std::optional<HttpMessage> read_http(Stream& stream) {
    auto head = stream.read_through("\r\n\r\n");
    if (!head) return std::nullopt;
    HttpMessage message{.head = *std::move(head)};
    // Without a declared length the body is taken as empty.
    auto body = stream.read(parse_u64(message.header("content-length")).value_or(0));
    if (!body) return std::nullopt;
    message.body = *std::move(body);
    return message;
}

HttpMessage round_trip(Stream& stream, std::string_view request) {
    stream.write(request);
    return read_http(stream).value();
}

std::string http_get(std::string_view path, std::string_view headers) {
    return fmt::format("GET {} HTTP/1.1\r\nHost: localhost\r\n{}\r\n", path, headers);
}

std::string http_post(std::string_view body, std::string_view headers) {
    return fmt::format(
        "POST /rpc HTTP/1.1\r\nHost: localhost\r\n{}Content-Type: application/json\r\n"
        "Content-Length: {}\r\n\r\n{}",
        headers, body.size(), body);
}

std::string http_response(int status, std::string_view body, std::string_view headers) {
    return fmt::format("HTTP/1.1 {} Status\r\n{}Content-Length: {}\r\n\r\n{}", status, headers,
                       body.size(), body);
}

std::string rpc_body(std::string_view method, const Json& params) {
    return json_text({{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}});
}

std::string read_frame(Stream& stream) {
    const auto header = stream.read(4).value();
    std::size_t length = 0;
    // The length is big-endian: bytes 0, 0, 1, 2 give 258. Unsigned bytes keep values above 127
    // from turning negative.
    for (const unsigned char byte : header) length = length << 8 | byte;
    return stream.read(length).value();
}

}  // namespace vesk::test
