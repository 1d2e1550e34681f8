#pragma once

#include "handlers/handler.hpp"

namespace vesk {

RpcResult handle_mention_list(AppState& state, const Params& params);
RpcResult handle_mention_mark_read(AppState& state, const Params& params);

/// The word after each "@", in order, repeats included.
std::vector<std::string_view> mentioned_names(std::string_view content);

/// The user for each name, by alias or else by display name, in order and with repeats. Unknown
/// names and the sender are left out. Costs one pass over the users, however many names there are.
std::vector<Id> resolve_mentions(Connection& db, const std::vector<std::string_view>& names,
                                 Id sender);

/// What tells `user_id` that the message names them.
Json mention_of(const Json& message, Id user_id);

/// A failure costs the mention, not the message.
void store_mention(Connection& db, const Json& message, Id user_id);

}  // namespace vesk
