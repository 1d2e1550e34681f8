#pragma once

#include "handlers/handler.hpp"

// A thread is a top-level message with its replies. A sender may name any message as the root, so
// a reply counts only if it was sent to the root's own channel.
namespace vesk {

RpcResult handle_thread_list(AppState& state, const Params& params);
RpcResult handle_thread_replies(AppState& state, const Params& params);

}  // namespace vesk
