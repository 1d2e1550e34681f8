#pragma once

#include "core/src/record.hpp"

// Each gives the text to keep or the reason for refusing it. Characters are grapheme clusters.
namespace vesk {

/// Trimmed; 1 to 100 characters.
Validated validate_name(std::string_view text);
/// Trimmed; 1 to 200 characters.
Validated validate_title(std::string_view text);
/// Up to 32 characters.
Validated validate_icon(std::string_view text);
/// Up to 1000 characters.
Validated validate_description(std::string_view text);
/// Not blank; up to 40000 characters. Kept untrimmed.
Validated validate_message_content(std::string_view text);
/// Up to 500000 characters.
Validated validate_document_content(std::string_view text);
/// An address with a dotted domain, optionally with a display name. Kept as it was written.
Validated validate_email(std::string_view text);
/// "viewer" or "editor".
Validated validate_role(std::string_view text);
/// A lower-case slug of up to 80 bytes.
Validated validate_channel_name(std::string_view text);

}  // namespace vesk
