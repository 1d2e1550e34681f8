#pragma once

#include "handlers/handler.hpp"

namespace vesk {

RpcResult handle_canvas_create(AppState& state, const Params& params);
RpcResult handle_canvas_get(AppState& state, const Params& params);
RpcResult handle_canvas_list(AppState& state, const Params& params);
RpcResult handle_canvas_update(AppState& state, const Params& params);
/// Sets `deleted_at` and removes the canvas's images.
RpcResult handle_canvas_delete(AppState& state, const Params& params);

RpcResult handle_canvas_share(AppState& state, const Params& params);
RpcResult handle_canvas_unshare(AppState& state, const Params& params);
RpcResult handle_canvas_update_role(AppState& state, const Params& params);

// The state is the clients' replicated document. The service never looks inside; the last save
// wins.
RpcResult handle_canvas_save_state(AppState& state, const Params& params);
RpcResult handle_canvas_load_state(AppState& state, const Params& params);
RpcResult handle_canvas_get_preview(AppState& state, const Params& params);

enum class CanvasAccess { view, edit };

/// The record of a live canvas, if the caller has that access. Its creator and its collaborators
/// have both, except that a "viewer" cannot edit; its workspace may view it if it is public.
RpcResult check_canvas_access(Connection& db, Id id, Caller caller, CanvasAccess wanted);

/// Absent when the canvas has no creator, or cannot be read.
std::optional<Id> peek_canvas_creator(Connection& db, Id id);

std::optional<Json> find_canvas_collaborator(Connection& db, Id canvas_id, Id user_id);

/// Stores the record under its `canvas_id` and `user_id`, in place of any earlier one.
void save_canvas_collaborator(Connection& db, const Json& collaborator);

void save_canvas_state(Connection& db, Id id, const Blob& content, const std::string& now);

}  // namespace vesk
