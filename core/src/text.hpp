#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// One step through UTF-8 text. A bad sequence reads as U+FFFD and spans its longest valid start.
struct CodePoint {
    enum class Form { valid, invalid, incomplete };

    char32_t value;
    std::string_view bytes;
    Form form;
};

/// Removes the first code point from `text`, which must not be empty.
CodePoint take_code_point(std::string_view& text);

/// What is wrong with `text` as UTF-8, if anything.
std::optional<std::string> utf8_error(std::string_view text);

/// `bytes` with U+FFFD in place of every bad sequence.
std::string utf8_lossy(std::string_view bytes);

std::size_t count_code_points(std::string_view text);

/// Counts extended grapheme clusters: what a reader would call characters.
std::size_t count_graphemes(std::string_view text);

/// Unicode's White_Space property.
bool is_white_space(char32_t c);

/// The word class of Unicode regular expressions: letters, marks, digits and connectors.
bool is_word_character(char32_t c);

/// `text` without Unicode white space at either end.
std::string_view trim(std::string_view text);

std::string to_ascii_lower(std::string_view text);
bool equals_ignoring_case(std::string_view a, std::string_view b);

/// Every piece between separators, empty ones included.
std::vector<std::string_view> split(std::string_view text, char separator);

std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

/// `text` between double quotes, with quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text);

/// Decimal digits after an optional "+", and nothing else.
std::optional<std::uint64_t> parse_u64(std::string_view text);

/// Lets a hash map with text keys be searched by `std::string_view`.
struct TextHash : std::hash<std::string_view> {
    using is_transparent = void;
};

}  // namespace vesk
