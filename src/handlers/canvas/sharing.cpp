#include "api/param_types.hpp"
#include "handlers/activity.hpp"
#include "handlers/auth.hpp"
#include "handlers/canvas.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::handlers::canvas"};

void log_sharing(Connection& db, Id canvas_id, Caller caller, std::string_view action,
                 const Json& details) {
    log_activity(db, activity_workspace(db, Table::canvases, canvas_id), caller, action, details);
}

// What a client needs to word a notification. A text that cannot be had gets a placeholder.

constexpr std::string_view title_sql =
    "SELECT json_extract(data, '$.title') FROM canvases WHERE id = ?1";
constexpr std::string_view name_sql =
    "SELECT json_extract(data, '$.name') FROM users WHERE id = ?1";

/// The text that `sql` finds for the row `id`, or why there is none.
std::expected<std::string, std::string> look_up_text(Connection& db, std::string_view sql, Id id) {
    return attempt([&] { return db.query_one<std::string>(sql, id); });
}

std::string title_to_show(Connection& db, Id canvas_id) {
    auto title = look_up_text(db, title_sql, canvas_id);
    if (title) return *std::move(title);
    log.warn(
        "canvas.share: title enrichment failed — share committed, notification text may be generic",
        {{"canvas_id", canvas_id}, {"error", title.error()}});
    return "Untitled canvas";
}

std::string target_to_show(Connection& db, Id canvas_id, Id user_id) {
    auto name = look_up_text(db, name_sql, user_id);
    if (name) return *std::move(name);
    log.warn("canvas.share: target-user enrichment failed — share committed",
             {{"canvas_id", canvas_id}, {"user_id", user_id}, {"error", name.error()}});
    return fmt::format("User {}", user_id);
}

std::string sharer_to_show(Connection& db, Id canvas_id, Caller sharer) {
    if (!sharer) return "Someone";
    auto name = look_up_text(db, name_sql, *sharer);
    if (name) return *std::move(name);
    log.warn("canvas.share: sharer-name enrichment failed — share committed",
             {{"canvas_id", canvas_id}, {"sharer_id", sharer}, {"error", name.error()}});
    return "Someone";
}

}  // namespace

RpcResult handle_canvas_share(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<CanvasRoleChange>(params));
    const auto caller = someone(input.caller_id);
    const auto db = state.db.lock();
    TRY(check_canvas_access(*db, input.canvas_id, caller, CanvasAccess::edit));

    Json share = {{"canvas_id", input.canvas_id},
                  {"role", input.role.value_or("editor")},
                  {"user_id", input.user_id}};
    auto collaborator = share;
    collaborator["added_at"] = utc_now_text();
    collaborator["added_by"] = caller;
    Transaction tx{*db};
    save_canvas_collaborator(*db, collaborator);
    log_sharing(*db, input.canvas_id, caller, "canvas.share", share);
    tx.commit();

    share["canvas_title"] = title_to_show(*db, input.canvas_id);
    share["target_user_name"] = target_to_show(*db, input.canvas_id, input.user_id);
    share["sharer_name"] = sharer_to_show(*db, input.canvas_id, caller);
    return share;
}

RpcResult handle_canvas_unshare(AppState& state, const Params& params) {
    const auto canvas_id = TRY(params.required_id("canvas_id"));
    const auto user_id = TRY(params.required_id("user_id"));
    const auto caller = someone(params.lenient_caller());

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
    const auto caller = someone(input.caller_id);

    const auto db = state.db.lock();
    const auto canvas = TRY(check_canvas_access(*db, input.canvas_id, caller, CanvasAccess::edit));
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
    log_sharing(*db, input.canvas_id, caller, "canvas.update_role", change);
    tx.commit();
    return change;
}

}  // namespace vesk
