#include "api/param_types.hpp"
#include "handlers/activity.hpp"
#include "handlers/canvas.hpp"
#include "handlers/user.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::handlers::canvas"};

void log_sharing(Connection& db, Id canvas_id, Caller caller, std::string_view action,
                 const Json& details) {
    log_activity(db, activity_workspace(db, Table::canvases, canvas_id), caller, action, details);
}

// What a client needs to word a notification. A text that cannot be had gets a placeholder.

std::string title_to_show(const Json& canvas, Id canvas_id) {
    if (const auto title = text_at(canvas, "title")) return std::string(*title);
    log.warn(
        "canvas.share: title enrichment failed — share committed, notification text may be generic",
        {{"canvas_id", canvas_id}});
    return "Untitled canvas";
}

std::string target_to_show(Connection& db, Id canvas_id, Id user_id) {
    if (auto name = peek_user_name(db, user_id)) return *std::move(name);
    log.warn("canvas.share: target-user enrichment failed — share committed",
             {{"canvas_id", canvas_id}, {"user_id", user_id}});
    return fmt::format("User {}", user_id);
}

std::string sharer_to_show(Connection& db, Id canvas_id, Caller sharer) {
    if (!sharer) return "Someone";
    if (auto name = peek_user_name(db, *sharer)) return *std::move(name);
    log.warn("canvas.share: sharer-name enrichment failed — share committed",
             {{"canvas_id", canvas_id}, {"sharer_id", sharer}});
    return "Someone";
}

}  // namespace

RpcResult handle_canvas_share(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<CanvasRoleChange>(params));
    const auto db = state.db.lock();
    const auto canvas =
        TRY(check_canvas_access(*db, input.canvas_id, input.caller_id, CanvasAccess::edit));

    Json share = {{"canvas_id", input.canvas_id},
                  {"role", input.role.value_or("editor")},
                  {"user_id", input.user_id}};
    auto collaborator = share;
    collaborator["added_at"] = utc_now_text();
    collaborator["added_by"] = input.caller_id;
    Transaction tx{*db};
    save_canvas_collaborator(*db, collaborator);
    log_sharing(*db, input.canvas_id, input.caller_id, "canvas.share", share);
    tx.commit();

    share["canvas_title"] = title_to_show(canvas, input.canvas_id);
    share["target_user_name"] = target_to_show(*db, input.canvas_id, input.user_id);
    share["sharer_name"] = sharer_to_show(*db, input.canvas_id, input.caller_id);
    return share;
}

RpcResult handle_canvas_unshare(AppState& state, const Params& params) {
    const auto canvas_id = TRY(params.required_id("canvas_id"));
    const auto user_id = TRY(params.required_id("user_id"));
    const auto caller = params.lenient_caller();

    const auto db = state.db.lock();
    const auto canvas = TRY(check_canvas_access(*db, canvas_id, caller, CanvasAccess::edit));
    if (id_at(canvas, "created_by") == user_id) {
        return RpcError::PermissionDenied("Cannot remove the canvas owner");
    }

    Transaction tx{*db};
    db->execute("DELETE FROM canvas_collaborators WHERE canvas_id = ?1 AND user_id = ?2", canvas_id,
                user_id);
    log_sharing(*db, canvas_id, caller, "canvas.unshare",
                {{"canvas_id", canvas_id}, {"user_id", user_id}});
    tx.commit();
    return Json{{"canvas_id", canvas_id}, {"removed", true}, {"user_id", user_id}};
}

RpcResult handle_canvas_update_role(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<CanvasRoleChange>(params));
    if (!input.role) return invalid_field("role", "missing", "role required on canvas.update_role");

    const auto db = state.db.lock();
    const auto canvas =
        TRY(check_canvas_access(*db, input.canvas_id, input.caller_id, CanvasAccess::edit));
    if (id_at(canvas, "created_by") == input.user_id) {
        return RpcError::PermissionDenied("Cannot change the canvas owner's role");
    }
    const auto data = attempt([&] {
        return db->query_one<std::string>(
            "SELECT data FROM canvas_collaborators WHERE canvas_id = ?1 AND user_id = ?2",
            input.canvas_id, input.user_id);
    });
    if (!data) {
        return RpcError::NotFound(fmt::format("user {} is not a collaborator on canvas {}",
                                              input.user_id, input.canvas_id));
    }

    auto collaborator = parse_record(*data);
    collaborator["role"] = *input.role;
    Json change = {
        {"canvas_id", input.canvas_id}, {"role", *input.role}, {"user_id", input.user_id}};
    Transaction tx{*db};
    db->execute("UPDATE canvas_collaborators SET data = ?1 WHERE canvas_id = ?2 AND user_id = ?3",
                collaborator, input.canvas_id, input.user_id);
    log_sharing(*db, input.canvas_id, input.caller_id, "canvas.update_role", change);
    tx.commit();
    return change;
}

}  // namespace vesk
