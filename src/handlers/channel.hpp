#pragma once

#include "handlers/handler.hpp"

namespace vesk {

RpcResult handle_channel_create(AppState& state, const Params& params);
RpcResult handle_channel_get(AppState& state, const Params& params);
RpcResult handle_channel_list(AppState& state, const Params& params);
RpcResult handle_channel_update(AppState& state, const Params& params);
RpcResult handle_channel_archive(AppState& state, const Params& params);
/// Removes the channel's own row; its members and messages stay.
RpcResult handle_channel_delete(AppState& state, const Params& params);

RpcResult handle_channel_member_add(AppState& state, const Params& params);
RpcResult handle_channel_member_remove(AppState& state, const Params& params);
RpcResult handle_channel_member_list(AppState& state, const Params& params);
RpcResult handle_channel_find_dm(AppState& state, const Params& params);

struct ChannelCreate;

/// Inserts the row and returns its record, which the same transaction must go on to save.
Json reserve_channel(Connection& db, const ChannelCreate& input, Caller creator,
                     const std::string& now);

Json channel_member_record(Id channel_id, Id user_id, std::string_view role,
                           const std::string& now);

/// Stores a `channel_member_record`. False when the user was a member already; that row stays.
bool insert_channel_member(Connection& db, const Json& membership);

}  // namespace vesk
