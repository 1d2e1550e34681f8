#pragma once

#include "handlers/handler.hpp"

// Local groups: named sets of users and other groups, which carry rights.
namespace vesk {

RpcResult handle_group_create(AppState& state, const Params& params);
RpcResult handle_group_get(AppState& state, const Params& params);
RpcResult handle_group_list(AppState& state, const Params& params);
RpcResult handle_group_update(AppState& state, const Params& params);
RpcResult handle_group_delete(AppState& state, const Params& params);

RpcResult handle_group_member_add(AppState& state, const Params& params);
RpcResult handle_group_member_remove(AppState& state, const Params& params);
RpcResult handle_group_member_list(AppState& state, const Params& params);
/// Every user below the group, through nested groups too.
RpcResult handle_group_members_resolve(AppState& state, const Params& params);

/// Replaces all the group's rights.
RpcResult handle_group_rights_set(AppState& state, const Params& params);
RpcResult handle_group_rights_get(AppState& state, const Params& params);

}  // namespace vesk
