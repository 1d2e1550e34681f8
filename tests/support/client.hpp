#pragma once

#include <memory>

#include "tests/harness/server.hpp"
#include "tests/support/matchers.hpp"

namespace vesk::test {

/// A call, and how it should end.
struct Case {
    std::string method;
    Json params;
    std::string outcome;
};

/// One user's connection to rpc.sock. Every successful reply is checked against the API document.
class Client {
public:
    /// Sends `identity` as X-Vesk-User, and adds `caller_id` to the parameters, if they are given.
    explicit Client(const Server& server, const std::optional<std::string>& identity = std::nullopt,
                    std::optional<Id> caller_id = std::nullopt);

    HttpMessage http(std::string_view request);
    HttpMessage get(std::string_view path, std::string_view headers = "");

    /// The whole reply.
    Json call(std::string_view method, Json params = Json::object());

    /// The result. Throws if the call is refused.
    Json ok(std::string_view method, const Json& params = Json::object());

    /// The result as `timeless` text.
    std::string text(std::string_view method, const Json& params = Json::object());

    /// "ok", "Unauthenticated", "Internal", or the kind and message of any other refusal. That of a
    /// field ends in its name and reason: "Invalid: id required (id, missing)".
    std::string outcome(std::string_view method, const Json& params = Json::object());

    /// Makes the calls in order.
    void expect(const std::vector<Case>& cases);

    void reconnect() { stream_.reset(); }

private:
    Path socket_;
    std::string headers_;
    std::optional<Id> caller_id_;
    std::unique_ptr<Stream> stream_;
};

}  // namespace vesk::test
