#pragma once

#include "handlers/auth.hpp"

// Groups carry rights, and a user holds the rights of every group above it.
namespace vesk {

/// How many levels of nested groups any walk follows.
inline constexpr int max_group_depth = 10;

/// Passes a caller who holds a right to `action` in the workspace `scope`; in dev mode, everyone.
/// Nothing is cached, so a revoked right stops counting at once.
Result<> require_permission(Connection& db, Caller caller, std::string_view action,
                            std::optional<Id> scope = std::nullopt);

RpcResult handle_user_permissions(AppState& state, const Params& params);

}  // namespace vesk
