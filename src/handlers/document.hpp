#pragma once

#include "handlers/handler.hpp"

// A document's record is in the database and its body in a file. Both are read and written under
// the database lock, so nobody sees one version's title with another's body.
namespace vesk {

RpcResult handle_document_create(AppState& state, const Params& params);
RpcResult handle_document_get(AppState& state, const Params& params);
RpcResult handle_document_list(AppState& state, const Params& params);
RpcResult handle_document_update(AppState& state, const Params& params);
/// Sets `deleted_at`. The document leaves the list but can still be read by its id.
RpcResult handle_document_delete(AppState& state, const Params& params);
/// Records a collaborator. The row grants nothing.
RpcResult handle_document_share(AppState& state, const Params& params);

}  // namespace vesk
