#pragma once

#include "handlers/handler.hpp"

namespace vesk {

/// The records of the channel's running huddles, newest first.
std::vector<std::string> running_huddle_rows(Connection& db, Id channel_id);

Result<> require_huddle(Id id, const Json& room);

}  // namespace vesk
