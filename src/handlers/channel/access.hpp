#pragma once

#include "handlers/handler.hpp"

namespace vesk {

std::string_view kind_of(const Json& channel);

/// "dm" and "group_dm".
bool is_direct_kind(std::string_view kind);

/// May act on the channel: a member of a private one, a workspace member for a public one, or
/// whoever has the right to update it. Direct messages are private whatever their record says.
Result<> require_channel_access(Connection& db, Caller caller, Id channel_id, const Json& channel);

/// May see the channel: its members, and whoever may act on it.
Result<> require_channel_view(Connection& db, Caller caller, Id channel_id, const Json& channel);

/// `require_channel_view` as a filter: only a fault is an error.
Result<bool> can_view_channel(Connection& db, Caller caller, const Json& channel);

}  // namespace vesk
