#include "server/request_body.hpp"

#include <algorithm>

#include "core/src/text.hpp"

namespace vesk {
namespace {

constexpr std::size_t max_body_bytes = 2'097'152;
constexpr std::string_view upload_method = "attachment.upload";

auto rejection(unsigned status, std::string text) {
    return std::unexpected(text_response(status, std::move(text)));
}

auto too_large() {
    return rejection(413, "Failed to buffer the request body: length limit exceeded");
}

// The media-type grammar of RFC 9110, read from the front of `text`.

bool is_token_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").contains(c);
}

std::string_view take_token(std::string_view& text) {
    const auto length = std::ranges::find_if_not(text, is_token_char) - text.begin();
    const auto token = text.substr(0, length);
    text.remove_prefix(length);
    return token;
}

bool take(std::string_view& text, char c) {
    if (!text.starts_with(c)) return false;
    text.remove_prefix(1);
    return true;
}

void skip_white_space(std::string_view& text) {
    while (text.starts_with(' ') || text.starts_with('\t')) text.remove_prefix(1);
}

/// A tab, a space, a visible character or any byte above ASCII.
bool may_be_quoted(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
}

bool take_quoted_string(std::string_view& text) {
    if (!take(text, '"')) return false;
    while (!text.empty() && may_be_quoted(text.front())) {
        if (take(text, '"')) return true;
        if (take(text, '\\') && (text.empty() || !may_be_quoted(text.front()))) return false;
        text.remove_prefix(1);
    }
    return false;
}

/// Each parameter is a name, "=" and a token or a quoted string. A ";" with nothing after it is
/// an empty parameter, which the grammar allows.
bool are_parameters(std::string_view text) {
    for (;;) {
        skip_white_space(text);
        if (text.empty()) return true;
        if (!take(text, ';')) return false;
        skip_white_space(text);
        if (text.empty() || text.starts_with(';')) continue;
        if (take_token(text).empty() || !take(text, '=')) return false;
        if (take_token(text).empty() && !take_quoted_string(text)) return false;
    }
}

/// The whole value must be a media type, of type "application" and a JSON subtype.
bool is_json_media_type(std::string_view content_type) {
    skip_white_space(content_type);
    const auto type = take_token(content_type);
    if (!take(content_type, '/')) return false;
    const auto subtype = to_ascii_lower(take_token(content_type));
    return equals_ignoring_case(type, "application") &&
           (subtype == "json" || subtype.ends_with("+json")) && are_parameters(content_type);
}

/// The contents of the string that opens at `start`, still escaped.
std::string_view string_at(std::string_view json, std::size_t start) {
    auto end = start + 1;
    while (end < json.size() && json[end] != '"') end += json[end] == '\\' ? 2 : 1;
    return json.substr(start + 1, end - start - 1);
}

/// Skims the text for `method` and `params.data`. It builds nothing, so that a body which is too
/// large for any other reason costs no memory beyond its bytes.
bool is_large_only_by_upload_data(std::string_view json) {
    std::string_view method, data, last_string;
    // The member whose value is being read, in the request and in the object one level below it.
    std::string_view outer, inner;
    int depth = 0;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        if (c == ':' && depth <= 2) (depth == 1 ? outer : inner) = last_string;
        if (c == ',' && depth <= 2) inner = {};
        if (c == ',' && depth == 1) outer = {};
        if (c != '"') continue;

        last_string = string_at(json, i);
        i += last_string.size() + 1;
        if (depth == 1 && outer == "method") method = last_string;
        if (depth == 2 && outer == "params" && inner == "data") data = last_string;
    }
    return method == upload_method && json.size() - data.size() <= max_body_bytes;
}

std::expected<Json, HttpResponse> decode_large_upload(std::string_view text) {
    if (!is_large_only_by_upload_data(text)) return too_large();
    auto body = parse_json(text);
    // A repeated member can hide from the skim which method, and which data, the request ends up
    // with.
    if (!body || text_at(*body, "method") != upload_method ||
        !text_at(member(*body, "params"), "data")) {
        return too_large();
    }
    return *std::move(body);
}

}  // namespace

std::expected<Json, HttpResponse> decode_json_body(HttpRequest& request) {
    if (!is_json_media_type(request.header("content-type").value_or(""))) {
        return rejection(415, "Expected request with `Content-Type: application/json`");
    }
    if (!request.body) {
        if (request.body.error().too_large) return too_large();
        return rejection(400, "Failed to buffer the request body: " + request.body.error().text);
    }

    const auto text = *std::move(request.body);
    if (text.size() > max_body_bytes) return decode_large_upload(text);
    auto body = parse_json(text);
    if (!body) return rejection(400, "Failed to parse the request body as JSON: " + body.error());
    return *std::move(body);
}

}  // namespace vesk
