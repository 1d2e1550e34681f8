#include "handlers/canvas.hpp"
#include "handlers/membership.hpp"

namespace vesk {
namespace {

bool is_open_to_workspace_of(Connection& db, const Json& canvas, Id user_id) {
    return member(canvas, "is_public") == true &&
           is_known_workspace_member(db, id_at(canvas, "workspace_id").value_or(0), user_id);
}

Result<> require_access(Connection& db, Id id, const Json& canvas, Caller caller,
                        CanvasAccess wanted) {
    if (!is_someone(caller)) return allow_anonymous();
    if (id_at(canvas, "created_by") == caller) return {};
    if (wanted == CanvasAccess::view && is_open_to_workspace_of(db, canvas, *caller)) return {};

    const auto collaborator = find_canvas_collaborator(db, id, *caller);
    if (!collaborator) return RpcError::PermissionDenied(fmt::format("No access to canvas {}", id));
    if (wanted == CanvasAccess::edit && text_at(*collaborator, "role") == "viewer") {
        return RpcError::PermissionDenied(
            fmt::format("View-only access: cannot edit canvas {}", id));
    }
    return {};
}

}  // namespace

RpcResult check_canvas_access(Connection& db, Id id, Caller caller, CanvasAccess wanted) {
    auto canvas = find_record(db, Table::canvases, id);
    if (!canvas) return RpcError::NotFound(fmt::format("Canvas {} not found", id));
    if (!text_at(*canvas, "deleted_at").value_or("").empty()) {
        return RpcError::NotFound(fmt::format("Canvas {} has been deleted", id));
    }
    TRY(require_access(db, id, *canvas, caller, wanted));
    return *std::move(canvas);
}

std::optional<Id> peek_canvas_creator(Connection& db, Id id) {
    const auto canvas = peek_record(db, Table::canvases, id);
    return canvas ? id_at(*canvas, "created_by") : std::nullopt;
}

std::optional<Json> find_canvas_collaborator(Connection& db, Id canvas_id, Id user_id) {
    const auto data = db.query_first<std::string>(
        "SELECT data FROM canvas_collaborators WHERE canvas_id = ?1 AND user_id = ?2", canvas_id,
        user_id);
    if (!data) return std::nullopt;
    return std::make_optional(parse_record(*data));
}

void save_canvas_collaborator(Connection& db, const Json& collaborator) {
    db.execute(
        "INSERT OR REPLACE INTO canvas_collaborators (canvas_id, user_id, data) VALUES (?1, ?2, "
        "?3)",
        id_at(collaborator, "canvas_id"), id_at(collaborator, "user_id"), collaborator);
}

}  // namespace vesk
