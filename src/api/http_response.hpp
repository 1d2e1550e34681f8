#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vesk {

/// A line break in a header's value would let whoever chose that value write headers of their own.
constexpr bool fits_header_value(unsigned char byte) {
    return (byte >= 0x20 || byte == '\t') && byte != 0x7F;
}

constexpr bool fits_header_value(std::string_view value) {
    return std::ranges::all_of(value, [](unsigned char byte) { return fits_header_value(byte); });
}

struct HttpResponse {
    struct Header {
        std::string_view name;
        std::string value;
    };

    unsigned status = 200;
    /// Sent in this order. The server adds those that frame the body.
    std::vector<Header> headers;
    std::string body;
};

}  // namespace vesk
