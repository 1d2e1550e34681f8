#pragma once

#include "core/src/json.hpp"

namespace vesk::test {

/// Where `result` departs from what the API document promises for `method`; empty if nowhere.
/// A member that the document does not name counts as a departure.
std::string result_schema_violation(std::string_view method, const Json& result);

}  // namespace vesk::test
