#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace vesk {

/// The standard alphabet, padded.
std::string base64_encode(std::string_view bytes);

/// The URL-safe alphabet, not padded.
std::string base64url_encode(std::string_view bytes);

/// Accepts exactly what `base64_encode` writes: no white space, no missing padding, no stray bits.
std::expected<std::string, std::string> base64_decode(std::string_view text);

}  // namespace vesk
