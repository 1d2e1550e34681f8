#include "core/src/base64.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace vesk {
namespace {

constexpr std::string_view standard_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::uint8_t not_a_symbol = 0xFF;
constexpr auto symbol_values = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(not_a_symbol);
    for (std::uint8_t i = 0; i < 64; ++i) {
        values[static_cast<std::uint8_t>(standard_alphabet[i])] = i;
    }
    return values;
}();

std::uint8_t value_of(char symbol) {
    return symbol_values[static_cast<std::uint8_t>(symbol)];
}

std::string encode_unpadded(std::string_view bytes, std::string_view alphabet) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::uint32_t bits = 0;
    int held = 0;
    for (const unsigned char byte : bytes) {
        bits = bits << 8 | byte;
        for (held += 8; held >= 6; held -= 6) text += alphabet[bits >> (held - 6) & 63];
    }
    if (held > 0) text += alphabet[bits << (6 - held) & 63];
    return text;
}

auto invalid(std::string_view what, std::string_view text, std::size_t offset) {
    return std::unexpected(fmt::format("Invalid {} {}, offset {}.", what,
                                       static_cast<std::uint8_t>(text[offset]), offset));
}

/// `text` without the "=" at its end, as far as they stand third or fourth in the last group.
std::string_view without_padding(std::string_view text) {
    if (text.empty()) return text;
    const auto last_group = (text.size() - 1) / 4 * 4;
    while (text.size() > last_group + 2 && text.ends_with('=')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    auto text = encode_unpadded(bytes, standard_alphabet);
    text.append((4 - text.size() % 4) % 4, '=');
    return text;
}

std::string base64url_encode(std::string_view bytes) {
    return encode_unpadded(bytes, url_alphabet);
}

std::expected<std::string, std::string> base64_decode(std::string_view text) {
    // A stray last byte, typically a line break, is a better clue than the padding before it.
    if (text.size() % 4 == 1 && text.back() != '=' && value_of(text.back()) == not_a_symbol) {
        return invalid("symbol", text, text.size() - 1);
    }

    const auto symbols = without_padding(text);
    std::string bytes(symbols.size() * 3 / 4, '\0');
    auto* next = bytes.data();
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t offset = 0; offset < symbols.size(); ++offset) {
        const auto value = value_of(symbols[offset]);
        if (value == not_a_symbol) return invalid("symbol", text, offset);
        bits = bits << 6 | value;
        held += 6;
        if (held >= 8) {
            held -= 8;
            *next++ = static_cast<char>(bits >> held);
        }
    }

    if (symbols.size() % 4 == 1) {
        return std::unexpected(fmt::format("Invalid input length: {}", symbols.size()));
    }
    if (text.size() % 4 != 0) return std::unexpected("Invalid padding");
    if ((bits & ((1U << held) - 1)) != 0) return invalid("last symbol", text, symbols.size() - 1);
    return bytes;
}

}  // namespace vesk
