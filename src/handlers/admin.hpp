#pragma once

#include "handlers/handler.hpp"

// The administrator's console. Every method begins with `require_admin`.
namespace vesk {

// Forwarded to vesk_proxy.
RpcResult handle_role_list(AppState& state, const Params& params);
RpcResult handle_role_list_claims(AppState& state, const Params& params);
RpcResult handle_claims_resolve(AppState& state, const Params& params);
RpcResult handle_claims_compare(AppState& state, const Params& params);
RpcResult handle_org_group_list(AppState& state, const Params& params);
RpcResult handle_org_group_get(AppState& state, const Params& params);
RpcResult handle_org_group_members(AppState& state, const Params& params);
RpcResult handle_org_group_list_roles(AppState& state, const Params& params);
RpcResult handle_org_group_assign_role(AppState& state, const Params& params);
RpcResult handle_org_group_unassign_role(AppState& state, const Params& params);
RpcResult handle_impersonate_audit_list(AppState& state, const Params& params);

// Fixed answers.
RpcResult handle_claims_path(AppState& state, const Params& params);
RpcResult handle_org_group_subgroups(AppState& state, const Params& params);
RpcResult handle_log_list(AppState& state, const Params& params);
RpcResult handle_system_shutdown(AppState& state, const Params& params);

/// Marks users offline who have not been seen for a while.
RpcResult handle_presence_cleanup(AppState& state, const Params& params);

}  // namespace vesk
