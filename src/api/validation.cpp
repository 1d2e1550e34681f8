/*
 * Checks single text fields and gives back either the text to keep or a reason for refusing it.
 * Names and titles are trimmed first, the other free texts are kept as given, and `at_most`
 * applies the length limit to them all. Roles and channel names are matched exactly, without
 * trimming.
 */
#include "api/validation.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/src/text.hpp"

namespace vesk {
namespace {

constexpr std::size_t max_channel_name_bytes = 80;

// The limit counts graphemes, not bytes. With a limit of 32, ten emoji of four bytes each are 40
// bytes, get counted as 10 and pass, while 33 ASCII letters are refused with "(33 given)". Empty
// text passes.
Validated at_most(std::size_t limit, std::string_view text) {
    // No text has more characters than bytes, so a short one needs no counting.
    const auto count = text.size() > limit ? count_graphemes(text) : 0;
    if (count <= limit) return std::string(text);
    return std::unexpected(fmt::format("must be ≤ {} characters ({} given)", limit, count));
}

// Trimming comes before counting, so outer whitespace neither uses up the limit nor gets kept.
Validated trimmed_to_at_most(std::size_t limit, std::string_view text) {
    const auto trimmed = trim(text);
    if (trimmed.empty()) return std::unexpected("must not be empty");
    return at_most(limit, trimmed);
}

// Needs a non-empty text, because it reads `front()`. "a-b_1" passes; "-a" fails on its first
// character, and upper-case or non-ASCII bytes fail anywhere.
bool is_slug(std::string_view text) {
    const auto may_begin = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    const auto may_follow = [&](char c) { return may_begin(c) || c == '_' || c == '-'; };
    return may_begin(text.front()) && std::ranges::all_of(text, may_follow);
}

}  // namespace

Validated validate_name(std::string_view text) {
    return trimmed_to_at_most(100, text);
}

Validated validate_title(std::string_view text) {
    return trimmed_to_at_most(200, text);
}

Validated validate_icon(std::string_view text) {
    return at_most(32, text);
}

Validated validate_description(std::string_view text) {
    return at_most(1000, text);
}

// Trimming only serves the blank test; outer whitespace is kept and counts towards the limit.
Validated validate_message_content(std::string_view text) {
    if (trim(text).empty()) return std::unexpected("must not be empty or whitespace-only");
    return at_most(40'000, text);
}

Validated validate_document_content(std::string_view text) {
    return at_most(500'000, text);
}

Validated validate_role(std::string_view text) {
    if (text == "viewer" || text == "editor") return std::string(text);
    return std::unexpected(R"(must be "viewer" or "editor", got )" + debug_quoted(text));
}

Validated validate_channel_name(std::string_view text) {
    if (text.empty()) return std::unexpected("must not be empty");
    // Bytes will do here, since a name that passes `is_slug` is pure ASCII, one byte to a
    // character.
    if (text.size() > max_channel_name_bytes) {
        return std::unexpected(fmt::format("must be ≤ {} characters", max_channel_name_bytes));
    }
    if (is_slug(text)) return std::string(text);
    return std::unexpected(
        "must match ^[a-z0-9][a-z0-9_-]*$ (lowercase letter or digit first, then letters, digits, "
        "'_' or '-')");
}

}  // namespace vesk
