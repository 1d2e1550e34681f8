#include "openrpc/src/transport.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <fmt/format.h>

#include "core/src/error.hpp"
#include "core/src/result.hpp"
#include "core/src/text.hpp"

namespace vesk_rpc {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using Socket = asio::local::stream_protocol::socket;
using ErrorCode = boost::system::error_code;
using enum RpcClientError::Kind;

constexpr std::uint32_t max_head_bytes = 64 * 1024;
constexpr std::uint64_t max_body_bytes = 256UL * 1024 * 1024;

auto timed_out() {
    return client_error(Timeout, "the deadline passed");
}

auto request_failed(const ErrorCode& error) {
    const bool closed =
        error == http::error::end_of_stream || error == http::error::partial_message;
    return client_error(
        Transport, "Request failed: " +
                       (closed ? "connection closed before message completed" : error.message()));
}

std::string_view reason_phrase(http::status status) {
    // Beast also names three codes that no standard has.
    const bool is_standard = status != http::status::unknown &&
                             status != http::status::connection_closed_without_response &&
                             status != http::status::client_closed_request &&
                             status != http::status::network_connect_timeout_error;
    return is_standard ? http::obsolete_reason(status) : "<unknown status code>";
}

ClientResult<std::string> body_of(http::response<http::string_body> reply,
                                  std::string_view http_path) {
    if (reply.result_int() / 100 == 2) return std::move(reply.body());
    return client_error(Transport, fmt::format("HTTP {} {} from {}: {}", reply.result_int(),
                                               reason_phrase(reply.result()), http_path,
                                               vesk::utf8_lossy(reply.body())));
}

asio::awaitable<ClientResult<std::string>> exchange(Socket socket, std::string_view http_path,
                                                    std::string_view body) {
    const auto request = fmt::format(
        "POST {} HTTP/1.1\r\n"
        "content-type: application/json\r\n"
        "host: localhost\r\n"
        "content-length: {}\r\n\r\n{}",
        http_path, body.size(), body);
    ErrorCode error;
    auto noting_error = asio::redirect_error(asio::use_awaitable, error);
    co_await asio::async_write(socket, asio::buffer(request), noting_error);
    if (error) co_return request_failed(error);

    boost::beast::flat_buffer buffer;
    std::optional<http::response_parser<http::string_body>> parser;
    do {
        parser.emplace();
        parser->header_limit(max_head_bytes);
        parser->body_limit(max_body_bytes);
        co_await http::async_read_header(socket, buffer, *parser, noting_error);
        if (error) co_return request_failed(error);
    } while (parser->get().result_int() / 100 == 1);

    co_await http::async_read(socket, buffer, *parser, noting_error);
    if (error) {
        co_return client_error(
            Transport, "Failed to read response body: error reading a body from connection");
    }
    co_return body_of(parser->release(), http_path);
}

}  // namespace

ClientResult<vesk::FileDescriptor> connect_transport(const std::string& socket_path,
                                                     vesk::Deadline deadline) {
    auto socket = vesk::attempt([&] { return vesk::connect_unix(socket_path, deadline); });
    if (socket) return *std::move(socket);
    if (std::chrono::steady_clock::now() >= deadline) return timed_out();
    return client_error(Connection,
                        fmt::format("Failed to connect to {}: {}", socket_path, socket.error()));
}

ClientResult<void> unix_transport_call(const std::string& socket_path, std::string_view http_path,
                                       std::span<const std::string> requests,
                                       const ReplyHandler& on_reply, vesk::Deadline deadline) {
    // A loop of its own: leaving this function destroys it, and with it every open exchange.
    asio::io_context loop(1);
    std::vector<std::pair<std::size_t, ClientResult<std::string>>> arrived;
    for (std::size_t index = 0; index < requests.size(); ++index) {
        auto connection = TRY(connect_transport(socket_path, deadline));
        Socket socket(loop, Socket::protocol_type{}, connection.get());
        connection.release();
        asio::co_spawn(loop, exchange(std::move(socket), http_path, requests[index]),
                       [&, index](const std::exception_ptr& fault, ClientResult<std::string> body) {
                           if (fault) std::rethrow_exception(fault);
                           arrived.emplace_back(index, std::move(body));
                       });
    }

    for (std::size_t handled = 0; handled < requests.size(); ++handled) {
        while (arrived.size() == handled) {
            if (loop.run_one_until(deadline) != 0) continue;
            // A reply that is there as the deadline passes still counts.
            loop.poll();
            if (arrived.size() == handled) return timed_out();
        }
        const auto body = TRY(std::move(arrived[handled].second));
        TRY(on_reply(arrived[handled].first, body));
    }
    return {};
}

}  // namespace vesk_rpc
