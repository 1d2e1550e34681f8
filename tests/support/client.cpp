/*
 * Sends JSON-RPC requests over one user's socket and turns the replies into forms that tests can
 * compare. The RPC methods all go through call, which posts by way of http, and http opens the
 * stream when there is none. ok and text throw on a refused call, whereas outcome and expect turn
 * the refusal into text.
 */
#include "tests/support/client.hpp"

#include <fmt/format.h>

#include "tests/support/schema.hpp"

namespace vesk::test {

Client::Client(const Server& server, const std::optional<std::string>& identity,
               std::optional<Id> caller_id)
    : socket_(server.rpc_socket()),
      headers_(identity ? fmt::format("X-Vesk-User: {}\r\n", *identity) : ""),
      caller_id_(caller_id) {}

HttpMessage Client::http(std::string_view request) {
    if (!stream_) stream_ = std::make_unique<Stream>(socket_);
    auto response = round_trip(*stream_, request);
    // The server closes this stream after the reply, so drop it and let the next request open a
    // new one.
    if (response.header("connection") == "close") reconnect();
    return response;
}

HttpMessage Client::get(std::string_view path, std::string_view headers) {
    return http(http_get(path, headers_ + std::string(headers)));
}

Json Client::call(std::string_view method, Json params) {
    // emplace leaves alone a caller_id that the test has given itself.
    if (caller_id_ && params.is_object()) params.emplace("caller_id", *caller_id_);
    const auto response = http(http_post(rpc_body(method, params), headers_));
    // Refusals are read from the error member of a 200 reply; any other status throws.
    if (response.status() != 200) throw std::runtime_error(response.head + response.body);
    auto reply = parse_json(response.body).value();
    if (reply.contains("result")) {
        // A schema violation fails the test but does not stop it.
        EXPECT_EQ(result_schema_violation(method, reply["result"]), "")
            << method << ": " << response.body.substr(0, 2000);
    }
    return reply;
}

Json Client::ok(std::string_view method, const Json& params) {
    auto reply = call(method, params);
    if (!reply.contains("result")) {
        throw std::runtime_error(fmt::format("{}: {}", method, json_text(reply)));
    }
    return std::move(reply["result"]);
}

std::string Client::text(std::string_view method, const Json& params) {
    return timeless(ok(method, params));
}

std::string Client::outcome(std::string_view method, const Json& params) {
    static const std::map<int, std::string_view> kinds{
        {-32602, "Invalid"}, {-32002, "Denied"},  {-32003, "NotFound"},   {-32004, "Conflict"},
        {-32005, "Limited"}, {-32601, "Unknown"}, {-32600, "BadRequest"},
    };
    const auto reply = call(method, params);
    if (reply.contains("result")) return "ok";

    const auto& error = reply["error"];
    const auto code = error["code"].get<int>();
    if (code == -32001) return "Unauthenticated";
    if (code == -32603) return "Internal";
    const auto& data = member(error, "data");
    const auto field = text_at(data, "field");
    const auto detail =
        field ? fmt::format(" ({}, {})", *field, text_at(data, "reason").value_or("-")) : "";
    // An error code missing from kinds makes at throw instead of passing under a vague name.
    return fmt::format("{}: {}{}", kinds.at(code), *text_at(error, "message"), detail);
}

void Client::expect(const std::vector<Case>& cases) {
    for (const auto& [method, params, expected] : cases) {
        // A case without parameters holds null, which is sent as an empty object.
        EXPECT_EQ(outcome(method, params.is_null() ? Json::object() : params), expected)
            << method << ' ' << json_text(params).substr(0, 200);
    }
}

}  // namespace vesk::test
