#pragma once

#include <gmock/gmock.h>

#include "core/src/json.hpp"

namespace vesk::test {

using testing::Contains;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::Not;
using testing::StartsWith;

/// The value as JSON text, with "<time>" in place of every timestamp.
std::string timeless(const Json& value);
std::string timeless_text(std::string text);

/// One member of each element of an array, as JSON text.
std::string each(const Json& array, std::string_view name);

std::string repeated(std::string_view text, std::size_t times);
std::size_t occurrences(std::string_view text, std::string_view part);

}  // namespace vesk::test

NLOHMANN_JSON_NAMESPACE_BEGIN
/// Without this, GoogleTest would print a value as a container of itself.
inline void PrintTo(const vesk::Json& value, std::ostream* out) {
    *out << vesk::json_text(value);
}
NLOHMANN_JSON_NAMESPACE_END
