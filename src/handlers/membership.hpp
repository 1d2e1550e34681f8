#pragma once

#include "handlers/auth.hpp"

// Who belongs to a channel or a workspace.
namespace vesk {

bool is_channel_member(Connection& db, Id channel_id, Id user_id);
bool is_workspace_member(Connection& db, Id workspace_id, Id user_id);

// The same questions, with a failed query taken for a no.
bool is_known_channel_member(Connection& db, Id channel_id, Id user_id);
bool is_known_workspace_member(Connection& db, Id workspace_id, Id user_id);

/// In ascending order.
std::vector<Id> channel_member_ids(Connection& db, Id channel_id);

/// Guards a channel's messages. A caller is tested in dev mode too.
Result<> require_message_channel_member(Connection& db, Caller caller, Id channel_id);

/// Guards a channel's huddles. A caller is tested in dev mode too.
Result<> require_channel_member(Connection& db, Caller caller, Id channel_id);

/// Passes everyone in dev mode.
Result<> require_workspace_member(Connection& db, Caller caller, Id workspace_id);

/// `require_workspace_member` for a method that creates something: a failed query is also logged.
Result<> require_member_to_create(Connection& db, Caller caller, Id workspace_id,
                                  std::string_view method, LogTarget log);

}  // namespace vesk
