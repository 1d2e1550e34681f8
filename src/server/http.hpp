#pragma once

#include <expected>
#include <functional>
#include <optional>

#include "api/http_response.hpp"
#include "core/src/file.hpp"

// HTTP/1.0 and 1.1 on rpc.sock: persistent connections, one request at a time, no time limits.
namespace vesk {

/// The largest body of any request, which only an upload may come near.
inline constexpr std::size_t max_request_bytes = 37'748'736;

/// Why a request's body could not be read.
struct BodyError {
    bool too_large;
    std::string text;
};

/// Its views last until the response has been returned.
struct HttpRequest {
    struct Header {
        std::string_view name;
        std::string_view value;
    };

    /// The first header of that name, unless its value holds a byte that is not printable ASCII.
    std::optional<std::string_view> header(std::string_view name) const;

    std::string_view method;
    /// Without the query.
    std::string_view path;
    std::vector<Header> headers;
    std::expected<std::string, BodyError> body;
};

/// Runs on the workers, many at once, and may block.
using Router = std::function<HttpResponse(HttpRequest)>;

HttpResponse text_response(unsigned status, std::string text);

/// Starts the workers, then accepts connections for them on the calling thread.
[[noreturn]] void rpc_accept_loop(const FileDescriptor& listener, const Router& router);

}  // namespace vesk
