#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/src/file.hpp"
#include "core/src/json.hpp"

// The client's end of the service's sockets, and the server's end of a stand-in's. All of it
// blocks.
namespace vesk::test {

/// A connection with a read buffer. A read that waits for five minutes throws.
class Stream {
public:
    explicit Stream(FileDescriptor socket);
    explicit Stream(const Path& socket_path);
    Stream(Stream&&) = default;
    virtual ~Stream() = default;

    int fd() const { return socket_.get(); }
    virtual void write(std::string_view bytes);

    /// Absent when the peer closes first.
    std::optional<std::string> read(std::size_t count);
    std::optional<std::string> read_through(std::string_view delimiter);

    bool has_buffered() const { return start_ < buffer_.size(); }
    bool becomes_readable(std::chrono::milliseconds patience) const;

private:
    /// 0 at the end of the stream.
    virtual std::size_t receive(std::span<char> room);
    bool fill();

    FileDescriptor socket_;
    std::string buffer_;
    std::size_t start_ = 0;
};

/// A request or a response whose length is declared.
struct HttpMessage {
    /// Of a response.
    int status() const { return std::stoi(head.substr(9, 3)); }
    /// `name` in lower case. Empty when there is no such header.
    std::string header(std::string_view name) const;

    std::string head;
    std::string body;
};

std::optional<HttpMessage> read_http(Stream& stream);

/// Sends `request` and returns the response; throws if the connection closes first.
HttpMessage round_trip(Stream& stream, std::string_view request);

/// `headers` holds whole lines.
std::string http_get(std::string_view path, std::string_view headers = "");
std::string http_post(std::string_view body, std::string_view headers = "");
std::string http_response(int status, std::string_view body, std::string_view headers = "");

std::string rpc_body(std::string_view method, const Json& params);

/// The JSON text of the next envelope on events.sock.
std::string read_frame(Stream& stream);

}  // namespace vesk::test
