/*
 * Chooses the handler for an HTTP request and turns the handler's result into a response. route
 * compares the path with a fixed table, then the method, and passes the request on by reference so
 * that a handler can move the body out of it. RPC calls go through decode_json_body to
 * handle_rpc_request, and downloads go to the attachment handler with the id from the path. The
 * remaining routes answer with JSON about the service itself.
 */
#include "server/routes.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "handlers/attachment_http.hpp"
#include "server/cli.hpp"
#include "server/logging.hpp"
#include "server/request_body.hpp"
#include "server/rpc.hpp"

namespace vesk {

/// The text of openrpc.json, embedded by the build.
extern const char* const openrpc_text;

namespace {

// Serves both as the route's path and as the length to cut off in handle_download. The final slash
// is what makes Route::matches accept a segment after it.
constexpr std::string_view download_prefix = "/api/attachment/";

HttpResponse json_response(const Json& value) {
    return {.headers = {{"content-type", "application/json"}}, .body = json_text(value)};
}

/// An empty identity would match every user without an alias, so it counts as none.
std::optional<std::string_view> identity_of(const HttpRequest& request) {
    const auto identity = request.header("x-vesk-user");
    return identity == "" ? std::nullopt : identity;
}

void log_auth_headers(const HttpRequest& request) {
    const auto user = request.header("x-vesk-user");
    const auto claims = request.header("x-vesk-claims");
    if (!user && !claims) return;

    const auto shown = [](std::optional<std::string_view> value) {
        return value ? fmt::format("Some({})", debug_quoted(*value)) : "None";
    };
    // A missing or unparseable context is logged as 0, so a 0 in the log does not prove that the
    // header was sent.
    const auto context = parse_u64(request.header("x-vesk-context").value_or("")).value_or(0);
    server_log.info(
        fmt::format("Auth headers: X-Vesk-User={} X-Vesk-Context={} X-Vesk-Claims={} "
                    "(claims NOT yet honored by permission layer)",
                    shown(user), context, shown(claims)));
}

HttpResponse handle_health(AppState& /*state*/, HttpRequest& /*request*/) {
    return json_response(
        {{"service", service_name}, {"status", "ok"}, {"version", service_version}});
}

HttpResponse handle_service_descriptor(AppState& state, HttpRequest& /*request*/) {
    return json_response({
        {"auth_mode", state.auth_mode == AuthMode::dev ? "dev" : "proxy"},
        {"capabilities",
         {"chat", "threads", "reactions", "mentions", "attachments", "canvases", "huddles",
          "search", "federation", "activity_log"}},
        {"description", "Vesk Palisk collaboration platform RPC service"},
        {"name", service_name},
        {"protocol", "openrpc"},
        {"socket", "rpc"},
        {"title", "Vesk Palisk Server"},
        {"version", service_version},
    });
}

HttpResponse handle_openrpc_document(AppState& state, HttpRequest& /*request*/) {
    return json_response(state.openrpc_doc);
}

HttpResponse handle_rpc_post(AppState& state, HttpRequest& request) {
    auto body = decode_json_body(request);
    // The error is already a finished HTTP response, such as a 415. Later failures are reported
    // inside the JSON-RPC reply instead.
    if (!body) return std::move(body).error();
    log_auth_headers(request);
    // Decoding took only the body out of the request, so the identity, a view of a header, is
    // still valid here.
    return json_response(handle_rpc_request(state, *std::move(body), identity_of(request)));
}

/// A path segment with its escapes decoded. A "%" that begins no escape stands for itself.
std::string percent_decoded(std::string_view segment) {
    std::string decoded;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        unsigned byte = 0;
        const auto* const escape = segment.data() + i + 1;
        // Both digits must lie within the segment and both must be consumed. "%41" becomes "A",
        // while "%4z" stops after one digit and "%4" at the end is too short, so both stay as they
        // are.
        if (segment[i] == '%' && i + 2 < segment.size() &&
            std::isxdigit(static_cast<unsigned char>(escape[0])) != 0 &&
            std::from_chars(escape, escape + 2, byte, 16).ptr == escape + 2) {
            decoded += static_cast<char>(byte);
            i += 2;
        } else {
            decoded += segment[i];
        }
    }
    return decoded;
}

HttpResponse handle_download(AppState& state, HttpRequest& request) {
    // The route has already matched the prefix, so the cut is within range. Decoding comes after
    // matching, so a "%2F" does not count as a slash there and only becomes one here.
    const auto segment = percent_decoded(request.path.substr(download_prefix.size()));
    const auto id = parse_u64(segment);
    if (!id) {
        return text_response(
            400, fmt::format("Invalid URL: Cannot parse `{}` to a `u64`", utf8_lossy(segment)));
    }
    return handle_attachment_download(state, *id, identity_of(request),
                                      request.header("if-none-match"));
}

struct Route {
    std::string_view method;
    /// One that ends in a slash takes one more segment.
    std::string_view path;
    HttpResponse (*handler)(AppState&, HttpRequest&);

    // With the download prefix, "/api/attachment/7" matches, but "/api/attachment/" and
    // "/api/attachment/7/x" do not.
    bool matches(std::string_view requested) const {
        if (!path.ends_with('/')) return requested == path;
        return requested.starts_with(path) && requested != path &&
               !requested.substr(path.size()).contains('/');
    }
};

constexpr std::array routes{
    Route{"GET", "/health", handle_health},
    Route{"GET", "/.well-known/veskservice.json", handle_service_descriptor},
    Route{"GET", "/openrpc.json", handle_openrpc_document},
    Route{"POST", "/rpc", handle_rpc_post},
    Route{"GET", download_prefix, handle_download},
};

}  // namespace

Json api_document() {
    // Text that does not parse yields an empty object rather than an error.
    return parse_json(openrpc_text).value_or(Json::object());
}

HttpResponse route(AppState& state, HttpRequest request) {
    // The search looks at the path alone and stops at the first match, so each path may stand in
    // the table only once. A second entry for "/rpc" with another method would never be reached. A
    // known path with the wrong method gets 405, an unknown path 404.
    const auto* found =
        std::ranges::find_if(routes, [&](const Route& r) { return r.matches(request.path); });
    if (found == routes.end()) return {.status = 404};
    if (found->method != request.method) {
        return {.status = 405, .headers = {{"allow", std::string(found->method)}}};
    }
    return found->handler(state, request);
}

}  // namespace vesk
