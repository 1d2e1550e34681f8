#pragma once

#include "handlers/handler.hpp"

namespace vesk {

RpcResult handle_workspace_create(AppState& state, const Params& params);
RpcResult handle_workspace_get(AppState& state, const Params& params);
RpcResult handle_workspace_list(AppState& state, const Params& params);
RpcResult handle_workspace_update(AppState& state, const Params& params);
/// Removes the workspace's own row and nothing that belongs to it.
RpcResult handle_workspace_delete(AppState& state, const Params& params);

struct WorkspaceCreate;

/// Inserts the row and returns its record, which the same transaction must go on to save.
Json reserve_workspace(Connection& db, const WorkspaceCreate& input, const std::string& now);

/// Leaves an existing membership as it is.
void add_workspace_member(Connection& db, Id workspace_id, Id user_id, const Json& data);

}  // namespace vesk
