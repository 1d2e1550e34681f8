#pragma once

#include "handlers/handler.hpp"

// A huddle is an audio call in a channel, carried by LiveKit. Its anchor, a message in the channel,
// shows the call in the history. Whether a huddle runs is told by `ended_at`, never by `status`.
namespace vesk {

/// Returns the channel's running huddle if it has one.
RpcResult handle_huddle_start(AppState& state, const Params& params);
RpcResult handle_huddle_join(AppState& state, const Params& params);
/// Ends the huddle when nobody is left in it.
RpcResult handle_huddle_leave(AppState& state, const Params& params);
RpcResult handle_huddle_list(AppState& state, const Params& params);
RpcResult handle_huddle_participants(AppState& state, const Params& params);

inline constexpr LogTarget huddle_log{"vesk_palisk_server::handlers::huddle"};

/// Posts the anchor of a new huddle and returns its id. Needs a transaction.
Id post_anchor(Connection& db, Id channel_id, Caller creator, std::string_view creator_name,
               const std::string& now);

/// Throws when the anchor is missing or deleted.
Json load_anchor_message(Connection& db, Id id);

/// Adds the member `anchor`, unless the anchor cannot be loaded.
void attach_huddle_anchor(Connection& db, Json& huddle);

/// How many different users have ever joined.
std::size_t joiner_count(const Json& huddle);

/// What the anchor says once the huddle, started at `created_at`, is over.
std::string ended_anchor_text(std::string_view created_at, std::size_t joiners, UtcTime now);

/// Rewrites the anchor of a huddle that has just ended, even a deleted one.
void flip_anchor_to_ended(Connection& db, Id anchor_id, const Json& huddle);

}  // namespace vesk
