/*
 * Text helpers that turn JSON and strings into forms a test can compare exactly.
 */
#include "tests/support/matchers.hpp"

#include "core/src/time.hpp"

namespace vesk::test {

// Tries a window of 19 characters, the length of `2024-01-31 12:00:00`, at each position. Shorter
// text is returned unchanged.
std::string timeless_text(std::string text) {
    constexpr std::size_t length = 19;
    for (std::size_t i = 0; i + length <= text.size(); ++i) {
        if (parse_utc_text(std::string_view(text).substr(i, length))) {
            text.replace(i, length, "<time>");
        }
    }
    return text;
}

std::string timeless(const Json& value) {
    return timeless_text(json_text(value));
}

std::string each(const Json& array, std::string_view name) {
    auto values = Json::array();
    for (const auto& element : array) values.push_back(member(element, name));
    return json_text(values);
}

std::string repeated(std::string_view text, std::size_t times) {
    std::string result;
    while (times-- > 0) result += text;
    return result;
}

// Moves on by one character after a match, so overlapping ones count: "aa" occurs twice in "aaa".
std::size_t occurrences(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace vesk::test
