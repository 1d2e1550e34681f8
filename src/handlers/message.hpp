#pragma once

#include "handlers/handler.hpp"

namespace vesk {

RpcResult handle_message_send(AppState& state, const Params& params);
RpcResult handle_message_get(AppState& state, const Params& params);
RpcResult handle_message_list(AppState& state, const Params& params);
RpcResult handle_message_update(AppState& state, const Params& params);
/// Sets `deleted_at`; the row keeps its content.
RpcResult handle_message_delete(AppState& state, const Params& params);
RpcResult handle_message_search(AppState& state, const Params& params);

RpcResult handle_message_react(AppState& state, const Params& params);
RpcResult handle_message_unreact(AppState& state, const Params& params);
RpcResult handle_message_toggle_react(AppState& state, const Params& params);

RpcResult handle_message_pin(AppState& state, const Params& params);
RpcResult handle_message_unpin(AppState& state, const Params& params);
RpcResult handle_message_list_pinned(AppState& state, const Params& params);

struct NewMessage {
    Id channel_id;
    std::optional<Id> thread_id;
    Id user_id;
    std::string_view content;
    /// Only the anchor of a huddle has one.
    std::optional<std::string_view> kind;
};

/// Writes the row and returns the record. Needs a transaction.
Json insert_message(Connection& db, const NewMessage& message, const std::string& now);

/// Writes or replaces the message's full-text row. No request should fail for want of one.
void index_message(Connection& db, Id id, std::string_view content);

/// Passes the channel's members, and whoever has the right to send in its workspace.
Result<> require_may_post(Connection& db, Id user_id, Id channel_id, const Json& channel);

/// Passes the author, and whoever has the right to `action` in the workspace of the message.
Result<> require_author_or_permission(Connection& db, Caller caller, const Json& message,
                                      std::string_view action);

}  // namespace vesk
