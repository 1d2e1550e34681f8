#include "core/src/text.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <utf8proc.h>

namespace vesk {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

constexpr bool between(char32_t c, char32_t first, char32_t last) {
    return c >= first && c <= last;
}

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// The range of a second byte excludes overlong forms, surrogates and values past U+10FFFF.
bool continues(unsigned char lead, std::size_t position, unsigned char byte) {
    if (position == 1) {
        switch (lead) {
            case 0xE0: return between(byte, 0xA0, 0xBF);
            case 0xED: return between(byte, 0x80, 0x9F);
            case 0xF0: return between(byte, 0x90, 0xBF);
            case 0xF4: return between(byte, 0x80, 0x8F);
            default: break;
        }
    }
    return between(byte, 0x80, 0xBF);
}

}  // namespace

CodePoint take_code_point(std::string_view& text) {
    using enum CodePoint::Form;
    const auto take = [&](char32_t value, std::size_t length, CodePoint::Form form) {
        const auto bytes = text.substr(0, length);
        text.remove_prefix(length);
        return CodePoint{value, bytes, form};
    };

    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80) return take(lead, 1, valid);
    if (!between(lead, 0xC2, 0xF4)) return take(replacement_character, 1, invalid);

    const std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t value = lead & (0x7FU >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (i == text.size()) return take(replacement_character, i, incomplete);
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!continues(lead, i, byte)) return take(replacement_character, i, invalid);
        value = value << 6 | (byte & 0x3FU);
    }
    return take(value, length, valid);
}

std::optional<std::string> utf8_error(std::string_view text) {
    for (auto rest = text; !rest.empty();) {
        const auto index = text.size() - rest.size();
        const auto c = take_code_point(rest);
        if (c.form == CodePoint::Form::invalid) {
            return fmt::format("invalid utf-8 sequence of {} bytes from index {}", c.bytes.size(),
                               index);
        }
        if (c.form == CodePoint::Form::incomplete) {
            return fmt::format("incomplete utf-8 byte sequence from index {}", index);
        }
    }
    return std::nullopt;
}

std::string utf8_lossy(std::string_view bytes) {
    if (!utf8_error(bytes)) return std::string(bytes);
    std::string text;
    while (!bytes.empty()) {
        const auto c = take_code_point(bytes);
        text += c.form == CodePoint::Form::valid ? c.bytes : "\uFFFD";
    }
    return text;
}

std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for (; !text.empty(); ++count) take_code_point(text);
    return count;
}

std::size_t count_graphemes(std::string_view text) {
    std::size_t count = 0;
    utf8proc_int32_t previous = 0;
    utf8proc_int32_t state = 0;
    while (!text.empty()) {
        const auto current = static_cast<utf8proc_int32_t>(take_code_point(text).value);
        if (count == 0 || utf8proc_grapheme_break_stateful(previous, current, &state)) ++count;
        previous = current;
    }
    return count;
}

bool is_white_space(char32_t c) {
    return between(c, 0x09, 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           between(c, 0x2000, 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_word_character(char32_t c) {
    const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
    // The categories from LU to NL are the letters, the marks, decimal digits and letter numbers.
    if (category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_NL) return true;

    const bool is_joiner = c == 0x200C || c == 0x200D;
    const bool is_enclosed_letter = between(c, 0x24B6, 0x24E9) || between(c, 0x1F130, 0x1F149) ||
                                    between(c, 0x1F150, 0x1F169) || between(c, 0x1F170, 0x1F189);
    return category == UTF8PROC_CATEGORY_PC || is_joiner || is_enclosed_letter;
}

std::string_view trim(std::string_view text) {
    for (auto rest = text; !rest.empty() && is_white_space(take_code_point(rest).value);) {
        text = rest;
    }
    while (!text.empty()) {
        auto start = text.size() - 1;
        while (start > 0 && (text[start] & 0xC0) == 0x80) --start;
        auto last = text.substr(start);
        if (!is_white_space(take_code_point(last).value) || !last.empty()) break;
        text = text.substr(0, start);
    }
    return text;
}

std::string to_ascii_lower(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), ascii_lower);
    return lower;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto end = text.find(separator);
        pieces.push_back(text.substr(0, end));
        if (end == std::string_view::npos) return pieces;
        text.remove_prefix(end + 1);
    }
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    for (;;) {
        const auto found = text.find(from);
        result += text.substr(0, found);
        if (found == std::string_view::npos) return result;
        result += to;
        text.remove_prefix(found + from.size());
    }
}

std::string debug_quoted(std::string_view text) {
    constexpr std::u32string_view escaped{U"\"\\\n\r\t\0", 6};
    constexpr std::string_view escape_letters = "\"\\nrt0";

    std::string quoted = "\"";
    while (!text.empty()) {
        const auto c = take_code_point(text);
        if (c.form != CodePoint::Form::valid) {
            for (const unsigned char byte : c.bytes) quoted += fmt::format("\\x{:02X}", byte);
        } else if (const auto index = escaped.find(c.value); index != std::u32string_view::npos) {
            quoted += {'\\', escape_letters[index]};
        } else if (c.value < 0x20 || between(c.value, 0x7F, 0x9F)) {
            quoted += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c.value));
        } else {
            quoted += c.bytes;
        }
    }
    return quoted + '"';
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
    if (error != std::errc{} || end != text.end()) return std::nullopt;
    return value;
}

}  // namespace vesk
