/*
 * Checks that a text is an email address, optionally with a display name and comments, and returns
 * it unchanged or an error message. validate_email strips the display name, splits at the last
 * '@', removes the comments from each side and then checks the local part and the domain. The
 * helpers pass around views into the caller's text, so nothing is copied until an address literal
 * is parsed or the result is built. Quotes matter throughout, since a quoted local part may hold
 * characters that would otherwise separate the parts.
 */
#include <algorithm>
#include <cctype>

#include <arpa/inet.h>
#include <fmt/format.h>

#include "api/validation.hpp"
#include "core/src/result.hpp"
#include "core/src/text.hpp"

// The address syntax of RFC 5322 with the lengths of RFC 5321; letters may be UTF-8 (RFC 6532).
namespace vesk {
namespace {

// Leaves at most 252 bytes for a domain, after the '@' and a local part of at least one byte.
constexpr std::size_t max_address_bytes = 254;
constexpr std::size_t max_local_part_bytes = 64;
constexpr std::size_t max_label_bytes = 63;
constexpr auto npos = std::string_view::npos;

template <class T = void>
using Checked = std::expected<T, std::string>;

auto invalid_character() {
    return std::unexpected("Invalid character.");
}

auto bad_comment() {
    return std::unexpected("A comment was badly formed.");
}

// Takes an unsigned char because std::isalnum is undefined for negative values, which bytes from
// 0x80 up would be as a signed char. Those bytes count as letters without being decoded.
bool is_letter_or_digit(unsigned char c) {
    return c >= 0x80 || std::isalnum(c) != 0;
}

bool is_atom(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) {
        return is_letter_or_digit(c) || std::string_view("!#$%&'*+-/=?^_`{|}~").contains(c);
    });
}

/// The first `wanted` that is neither quoted nor escaped.
std::size_t find_unquoted(std::string_view text, char wanted) {
    // In `"a<b"<c` a search for '<' passes over index 2, which is quoted, and returns 5. After a
    // quote that is never closed, the rest counts as quoted.
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (!quoted && text[i] == wanted) return i;
        if (quoted && text[i] == '\\') ++i;
    }
    return npos;
}

/// What follows the comments, possibly nested, with which `text` begins.
Checked<std::string_view> skip_comments(std::string_view text) {
    std::size_t end = 0;
    // Traced on `(a(b))c`: depth goes 1, 2, 1, 0, end stops at 6 and `c` is returned. Several
    // comments in a row are skipped in the same loop, and text without a leading '(' comes back as
    // it is.
    for (int depth = 0; depth > 0 || text.substr(end).starts_with('('); ++end) {
        if (end < text.size() && text[end] == '\\') {
            // Steps onto the escaped character so that `\)` doesn't close the comment; the loop's
            // own ++end then passes it.
            ++end;
        } else if (end < text.size()) {
            depth += int{text[end] == '('} - int{text[end] == ')'};
        }
        // Reached when the text ends inside a comment or right after a backslash. It also keeps
        // end within the text, as substr would throw beyond it.
        if (end >= text.size()) return bad_comment();
    }
    return text.substr(end);
}

/// A comment may stand before and after the local part, and before and after the domain.
Checked<std::string_view> without_comments(std::string_view part) {
    part = TRY(skip_comments(part));
    if (const auto start = find_unquoted(part, '('); start != npos) {
        const auto rest = TRY(skip_comments(part.substr(start)));
        // From the first later '(' on there may be only comments: `joe(x)` gives `joe`, but
        // `jo(x)e` is refused.
        if (!rest.empty()) return bad_comment();
        part = part.substr(0, start);
    }
    if (find_unquoted(part, ')') != npos) return bad_comment();
    return part;
}

Checked<std::string_view> without_display_name(std::string_view text) {
    const auto bracket = find_unquoted(text, '<');
    if (bracket == npos) return text;
    if (trim(text.substr(0, bracket)).empty()) {
        return std::unexpected("Display name was not supplied, but email starts with '<'.");
    }
    const auto rest = trim(text.substr(bracket + 1));
    if (!rest.ends_with('>')) return std::unexpected("Terminating '>' is missing.");
    return rest.substr(0, rest.size() - 1);
}

Checked<> check_local_part(std::string_view local) {
    if (local.empty() || local == R"("")") return std::unexpected("Local part is empty.");
    if (local.size() > max_local_part_bytes) {
        return std::unexpected(
            fmt::format("Local part is too long. Length limit: {}", max_local_part_bytes));
    }
    if (!local.contains('"')) {
        if (!std::ranges::all_of(split(local, '.'), is_atom)) return invalid_character();
        return {};
    }

    // Double backslashes must go first. In `"a\\"` they become one '_' and both quotes remain;
    // replacing `\"` first would swallow the closing quote and make the pair look unbalanced.
    const auto unescaped = replace_all(replace_all(local, R"(\\)", "_"), R"(\")", "_");
    const auto quotes = std::ranges::count(unescaped, '"');
    if (quotes % 2 != 0) return std::unexpected("Quotes around the local-part are unbalanced.");
    // Only one pair around the whole local part is accepted: `"a"."b"` has four quotes and `a"b"`
    // doesn't begin with one.
    if (quotes != 2 || !unescaped.starts_with('"') || !unescaped.ends_with('"')) {
        return invalid_character();
    }
    return {};
}

Checked<> check_address_literal(std::string_view literal) {
    constexpr std::string_view ipv6_tag = "IPv6:";
    const bool is_ipv6 = equals_ignoring_case(literal.substr(0, ipv6_tag.size()), ipv6_tag);
    // inet_pton needs a terminated string, which a view isn't. A NUL inside can't cut it short,
    // since validate_email has refused control characters by now.
    const std::string address(literal.substr(is_ipv6 ? ipv6_tag.size() : 0));
    // Large enough for either family; the parsed value itself is not used.
    in6_addr parsed{};
    if (::inet_pton(is_ipv6 ? AF_INET6 : AF_INET, address.c_str(), &parsed) == 1) return {};
    return std::unexpected("Invalid IP Address specified for domain.");
}

Checked<> check_label(std::string_view label) {
    if (label.empty()) return std::unexpected("A sub-domain is empty.");
    // Punctuation that is_atom allows may stand inside a label but not at its ends: `a-b` passes
    // and `-a` fails.
    if (!is_atom(label) || !is_letter_or_digit(label.front()) ||
        !is_letter_or_digit(label.back())) {
        return invalid_character();
    }
    if (label.size() <= max_label_bytes) return {};
    return std::unexpected(
        fmt::format("A sub-domain is too long. Length limit: {}", max_label_bytes));
}

// The limit on a whole address keeps its domain within the limit for domains.
Checked<> check_domain(std::string_view domain) {
    if (domain.empty()) return std::unexpected("Domain is empty.");
    if (domain.starts_with('[') && domain.ends_with(']')) {
        // The two brackets differ, so the domain has at least two bytes and the subtraction can't
        // wrap.
        return check_address_literal(domain.substr(1, domain.size() - 2));
    }
    if (domain.starts_with('.') || domain.ends_with('.')) {
        return std::unexpected("Invalid placement of the domain separator ''.'");
    }
    for (const auto label : split(domain, '.')) TRY(check_label(label));
    return {};
}

}  // namespace

Validated validate_email(std::string_view text) {
    // Measures the whole text, so a display name and comments count towards the limit.
    if (text.size() > max_address_bytes) {
        return std::unexpected(fmt::format("must be ≤ {} bytes", max_address_bytes));
    }
    const auto address = TRY(without_display_name(text));
    // The last '@' separates the parts, because a quoted local part may contain one:
    // `"a@b"@example.org` has the domain `example.org`.
    const auto at = address.rfind('@');
    if (at == npos) return std::unexpected("Missing separator character '@'.");
    if (std::ranges::any_of(text, [](unsigned char c) { return c != '\t' && std::iscntrl(c); })) {
        return invalid_character();
    }

    const auto local = TRY(without_comments(address.substr(0, at)));
    TRY(check_local_part(local));
    const auto domain = TRY(without_comments(address.substr(at + 1)));
    TRY(check_domain(domain));
    // Stricter than check_domain, which accepts a single label such as `localhost`.
    if (!domain.contains('.')) return std::unexpected("domain must contain at least one '.'");
    return std::string(text);
}

}  // namespace vesk
