/*
 * Serves HTTP/1 on the connections of a listener and answers requests through a Router.
 * rpc_accept_loop accepts on its caller's thread and spawns a coroutine for each connection on the
 * runtime's loop. There HttpConnection reads a request, responds and writes, over and over, until
 * the connection is not to be kept alive or fails. Beast parses the requests, while the head of a
 * response is formatted here. After a request that could not be read whole, the connection is
 * drained before it closes.
 */
#include "server/http.hpp"

#include <algorithm>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <fmt/format.h>

#include "core/src/error.hpp"
#include "core/src/runtime.hpp"
#include "core/src/text.hpp"
#include "core/src/unix_socket.hpp"
#include "server/logging.hpp"
#include "server/sockets.hpp"

namespace vesk {
namespace {

namespace http = boost::beast::http;
using Parser = http::request_parser<http::string_body>;

constexpr std::size_t max_head_bytes = 64UL * 1024;
/// An idle connection keeps a buffer of the small size only.
constexpr std::size_t small_read_bytes = 2048;
constexpr std::size_t large_read_bytes = 64UL * 1024;

void log_connection_error(const std::string& text) {
    server_log.error("HTTP connection error: " + text);
}

std::string_view path_of(std::string_view target) {
    target = target.substr(0, target.find('?'));
    if (const auto scheme = target.find("://");
        !target.starts_with('/') && scheme != std::string_view::npos) {
        target.remove_prefix(std::min(target.find('/', scheme + 3), target.size()));
    }
    return target;
}

// Moves the body out of `message`. When the body could not be read, its error takes the body's
// place, with a mark that tells a body over the limit from other failures.
HttpRequest request_from(Parser::value_type& message, const ErrorCode& body_error) {
    HttpRequest request{.method = message.method_string(), .path = path_of(message.target())};
    request.headers.reserve(8);
    for (const auto& field : message) {
        request.headers.push_back({field.name_string(), field.value()});
    }
    if (body_error) {
        request.body =
            std::unexpected(BodyError{body_error == http::error::body_limit, body_error.message()});
    } else {
        request.body = std::move(message.body());
    }
    return request;
}

// Checked before head_of runs, since that writes values verbatim and a line break in one would
// begin a new header.
bool has_sendable_headers(const HttpResponse& response) {
    return std::ranges::all_of(response.headers,
                               [](const auto& header) { return fits_header_value(header.value); });
}

std::string head_of(const HttpResponse& response, unsigned version, bool keep_alive) {
    const std::string_view reason = http::obsolete_reason(http::int_to_status(response.status));
    fmt::memory_buffer head;
    const auto out = fmt::appender(head);
    // Beast holds the version as major times ten plus minor, so 11 % 10 gives the 1 after
    // "HTTP/1.".
    fmt::format_to(out, "HTTP/1.{} {} {}\r\n", version % 10, response.status, reason);
    for (const auto& [name, value] : response.headers) {
        fmt::format_to(out, "{}: {}\r\n", name, value);
    }
    // A 304 carries no body, and a length in it would be read as that of the resource it stands
    // for.
    if (response.status != 304) fmt::format_to(out, "content-length: {}\r\n", response.body.size());
    // HTTP/1.1 keeps a connection open by default and 1.0 closes it. The header is written only to
    // depart from that: "close" for 1.1, "keep-alive" for 1.0.
    if (keep_alive != (version == 11)) {
        fmt::format_to(out, "connection: {}\r\n", keep_alive ? "keep-alive" : "close");
    }
    return fmt::to_string(head) + "\r\n";
}

// One connection and its read buffer. The buffer outlives each request's parser, so bytes of the
// next request that arrived early are kept for it.
class HttpConnection {
public:
    HttpConnection(Socket socket, const Router& router)
        : socket_(std::move(socket)), router_(router) {
        // Lets write_at_once return instead of blocking the loop's thread when the socket's buffer
        // is full.
        socket_.non_blocking(true);
    }

    /// Serves requests until the peer is done, or until the connection fails, which it logs once.
    Task<> serve() {
        for (bool keep_alive = true; keep_alive;) {
            // A Beast parser reads a single message, so each request needs a new one.
            Parser parser;
            const auto error = co_await read_request(parser);
            if (error == http::error::end_of_stream) co_return;
            // A body that is too large is refused like any other request, and is no failure.
            const bool failed = error && error != http::error::body_limit;
            if (failed) log_connection_error(error.message());

            // After an error nobody knows where in the stream the next request would begin, so the
            // connection cannot be reused.
            keep_alive = !error && parser.keep_alive();
            const auto response = respond_to(parser, error);
            const auto head = head_of(response, parser.get().version(), keep_alive);
            // These refer to `head` and `response` without copying, so both must live until the
            // write is done.
            std::array<asio::const_buffer, 2> unsent{asio::buffer(head),
                                                     asio::buffer(response.body)};
            if (!write_at_once(unsent)) {
                const auto [write_error, written] =
                    co_await asio::async_write(socket_, unsent, asio::as_tuple(use_task));
                // A connection that failed while it was read is reported once.
                if (write_error && !failed) log_connection_error(write_error.message());
                if (write_error) co_return;
            }

            if (error) co_await hang_up();
            // Gives back the memory of a large request before the wait for the next one. Bytes
            // already buffered survive the shrinking.
            if (buffer_.capacity() > small_read_bytes) buffer_.shrink_to_fit();
        }
    }

private:
    /// Gives `end_of_stream` when the peer closed between requests.
    Task<ErrorCode> read_request(Parser& parser) {
        parser.header_limit(max_head_bytes);
        parser.body_limit(max_request_bytes);
        for (bool invited = false;;) {
            // Parsing comes before reading, because a pipelined request may already be in the
            // buffer whole, and waiting for more bytes could then stall.
            const auto parse_error = parse_buffered(parser);
            if (parse_error || parser.is_done()) co_return parse_error;

            // The exchange is reached only once the head is done, so the question is put once per
            // request. A client that expects an invitation may hold back its body until it gets
            // one.
            if (parser.is_header_done() && !std::exchange(invited, true) &&
                awaits_invitation(parser)) {
                constexpr std::string_view invitation = "HTTP/1.1 100 Continue\r\n\r\n";
                const auto [error, written] = co_await asio::async_write(
                    socket_, asio::buffer(invitation), asio::as_tuple(use_task));
                if (error) co_return error;
            }
            const auto room =
                buffer_.prepare(parser.got_some() ? large_read_bytes : small_read_bytes);
            const auto [error, count] =
                co_await socket_.async_read_some(room, asio::as_tuple(use_task));
            buffer_.commit(count);
            if (!error) continue;
            // Any read error before the parser has taken a byte counts as the peer leaving between
            // requests, which is no failure.
            if (!parser.got_some()) co_return make_error_code(http::error::end_of_stream);
            // In the middle of a request, the peer's closing means that the message was cut short.
            co_return error == asio::error::eof ? make_error_code(http::error::partial_message)
                                                : error;
        }
    }

    // Feeds the parser until the message is done or the buffer has no more to give. put is
    // repeated because it may stop after the head with body bytes left over. need_more is reported
    // as success, which tells read_request to read on; bytes past the message stay buffered.
    ErrorCode parse_buffered(Parser& parser) {
        ErrorCode error;
        while (!error && !parser.is_done() && buffer_.size() > 0) {
            buffer_.consume(parser.put(buffer_.data(), error));
        }
        return error == http::error::need_more ? ErrorCode{} : error;
    }

    static bool awaits_invitation(const Parser& parser) {
        // The 100 Continue reply came with HTTP/1.1, so a 1.0 client must not be sent one.
        return parser.get().version() == 11 &&
               equals_ignoring_case(parser.get()[http::field::expect], "100-continue");
    }

    // Answers a broken head itself, with 431 or 400. An error in the body goes on to the router,
    // which decides on the reply.
    HttpResponse respond_to(Parser& parser, const ErrorCode& error) {
        if (error == http::error::header_limit) return {.status = 431};
        // A declared length that is too large is found before the head counts as done.
        if (error && error != http::error::body_limit && !parser.is_header_done()) {
            return {.status = 400};
        }

        auto response = router_(request_from(parser.get(), error));
        if (has_sendable_headers(response)) return response;
        return text_response(500, "failed to parse header value");
    }

    /// Nearly every reply fits the socket's buffer, and then needs no trip through the event loop.
    /// Leaves what was not written in `unsent`.
    bool write_at_once(std::array<asio::const_buffer, 2>& unsent) {
        // The error needs no look: a failed write has written 0 bytes, so everything stays unsent,
        // and the asynchronous write that follows meets and reports a lasting error.
        ErrorCode ignored;
        auto written = socket_.write_some(unsent, ignored);
        // With a head of 100 bytes and a body of 50, a write of 120 uses up the head and leaves
        // the last 30 bytes of the body.
        for (auto& part : unsent) {
            const auto taken = std::min(written, part.size());
            part += taken;
            written -= taken;
        }
        return asio::buffer_size(unsent) == 0;
    }

    /// Ends a connection whose request was not read whole. Closing at once would fail the client's
    /// remaining writes, and it would never get to read the response.
    Task<> hang_up() {
        // Tells the client that the response is complete, while its own data can still be
        // received. This may fail when the peer is already gone.
        ignore_failure([&] { socket_.shutdown(Socket::shutdown_send); });
        buffer_.clear();
        // Nothing is committed to the buffer, so each read overwrites the same space and what is
        // thrown away takes up no more memory. The client's closing ends the loop as an error.
        for (ErrorCode error; !error;) {
            const auto room = buffer_.prepare(large_read_bytes);
            error = std::get<ErrorCode>(
                co_await socket_.async_read_some(room, asio::as_tuple(use_task)));
        }
    }

    Socket socket_;
    const Router& router_;
    // Leaves room for one large read behind a head of the greatest allowed size.
    boost::beast::flat_buffer buffer_{max_head_bytes + large_read_bytes};
};

// The coroutine's frame owns the socket and the connection until serve ends. The router is only
// referred to and must outlive every connection.
Task<> http_connection_task(Socket socket, const Router& router) {
    HttpConnection connection(std::move(socket), router);
    co_await connection.serve();
}

// Called when a connection's coroutine ends, with null after a normal return. Rethrowing inside
// attempt is what turns the exception into text.
void report_connection_end(const std::exception_ptr& failure) {
    if (!failure) return;
    log_connection_error(attempt([&] { std::rethrow_exception(failure); }).error());
}

}  // namespace

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
    const auto found = std::ranges::find_if(
        headers, [&](const Header& h) { return equals_ignoring_case(h.name, name); });
    const auto is_printable = [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); };
    // A value with a byte other than a tab or printable ASCII is treated as if the header were
    // absent. Of repeated headers, the first decides.
    if (found == headers.end() || !std::ranges::all_of(found->value, is_printable)) {
        return std::nullopt;
    }
    return found->value;
}

HttpResponse text_response(unsigned status, std::string text) {
    return {.status = status,
            .headers = {{"content-type", "text/plain; charset=utf-8"}},
            .body = std::move(text)};
}

// Does not return. A failure to accept, adopt or spawn is logged and costs that one connection;
// the pause keeps a lasting error from spinning the loop.
void rpc_accept_loop(const FileDescriptor& listener, const Router& router) {
    auto& loop = start_runtime();
    for (;;) {
        const auto accepted = attempt([&] {
            auto socket = adopt<Socket>(loop, accept_connection(listener));
            asio::co_spawn(loop, http_connection_task(std::move(socket), router),
                           &report_connection_end);
        });
        if (accepted) continue;
        server_log.error("Socket accept error: " + accepted.error());
        std::this_thread::sleep_for(accept_retry_delay);
    }
}

}  // namespace vesk
