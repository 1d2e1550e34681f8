#pragma once

#include "handlers/handler.hpp"

namespace vesk {

/// Appends to the activity log, inside the transaction of the change. A failure is only logged.
void log_activity(Connection& db, std::optional<Id> workspace_id, Caller user_id,
                  std::string_view action, const Json& data);

/// The workspace under which to file a change to this row; absent when it cannot be read.
std::optional<Id> activity_workspace(Connection& db, Table table, std::optional<Id> id);

}  // namespace vesk
