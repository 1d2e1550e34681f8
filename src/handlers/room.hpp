#pragma once

#include "handlers/handler.hpp"

// Meeting places. A huddle is a room too, and these methods act on one like on any other.
namespace vesk {

RpcResult handle_room_create(AppState& state, const Params& params);
RpcResult handle_room_get(AppState& state, const Params& params);
RpcResult handle_room_join(AppState& state, const Params& params);
RpcResult handle_room_leave(AppState& state, const Params& params);
RpcResult handle_room_end(AppState& state, const Params& params);

/// Inserts the row and returns its id. The same transaction must go on to save the record.
Id reserve_room(Connection& db, Id workspace_id, const std::string& now);

bool is_huddle(const Json& room);
bool has_ended(const Json& room);

/// Marks the room ended and saves it.
void end_room(Connection& db, Id id, Json& room);

/// The channel that a huddle belongs to. A record without one is an internal error.
Result<Id> huddle_channel(Id id, const Json& room);

Json participant_record(Id room_id, Id user_id);
void remove_participant(Connection& db, Id room_id, Id user_id);
std::int64_t count_participants(Connection& db, Id room_id);

/// A participant can always leave. Anyone else must belong to the huddle's channel, since a leave
/// acts on the huddle even when it removes nobody.
Result<> require_may_leave_huddle(Connection& db, Id id, const Json& room, Id user_id);

}  // namespace vesk
