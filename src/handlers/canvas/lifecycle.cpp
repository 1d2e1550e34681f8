#include "api/param_types.hpp"
#include "handlers/activity.hpp"
#include "handlers/canvas.hpp"
#include "handlers/membership.hpp"
#include "handlers/stored_file.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::handlers::canvas"};
constexpr std::int64_t default_list_limit = 100;

/// The first `count` characters of `text`, for a log line.
std::string_view first_characters(std::string_view text, std::size_t count) {
    auto rest = text;
    for (; count > 0 && !rest.empty(); --count) take_code_point(rest);
    return text.substr(0, text.size() - rest.size());
}

Json collaborators_of(Connection& db, Id canvas_id) {
    auto collaborators = Json::array();
    constexpr std::string_view sql = R"(
        SELECT cc.data, u.data FROM canvas_collaborators cc
        LEFT JOIN users u ON u.id = cc.user_id WHERE cc.canvas_id = ?1)";
    for (const auto& [data, user_data] :
         db.query<std::string, std::optional<std::string>>(sql, canvas_id)) {
        auto collaborator = parse_json(data);
        if (!collaborator) {
            log.warn("canvas collaborator row parse failed — skipping",
                     {{"canvas_id", canvas_id},
                      {"error", collaborator.error()},
                      {"cc_data_prefix", first_characters(data, 80)}});
            continue;
        }
        if (const auto user = parse_record_text(user_data.value_or(""))) {
            (*collaborator)["user_name"] = member_or(*user, "name", "Unknown");
        }
        collaborators.push_back(*std::move(collaborator));
    }
    return collaborators;
}

/// Deletes the rows of the canvas's images, and returns the files that those rows named.
std::vector<std::string> delete_image_rows(Connection& db, Id canvas_id) {
    std::vector<std::string> paths;
    for (const auto& row : db.query<Id, std::string>(
             "SELECT id, data FROM attachments WHERE canvas_id = ?1", canvas_id)) {
        const auto deleted =
            attempt([&] { delete_record(db, Table::attachments, std::get<Id>(row)); });
        auto path = storage_path_in(std::get<std::string>(row));
        if (deleted && path) paths.push_back(*std::move(path));
    }
    return paths;
}

/// Returns the files that are now nobody's.
Result<std::vector<std::string>> delete_canvas(Connection& db, Caller caller, Id id) {
    auto canvas = load_record(db, Table::canvases, id);
    TRY(require_caller(caller));
    if (is_someone(caller) && id_at(canvas, "created_by") != caller) {
        return RpcError::PermissionDenied("Only the canvas creator can delete it");
    }

    canvas["deleted_at"] = utc_now_text();
    Transaction tx{db};
    save_record(db, Table::canvases, id, canvas);
    auto paths = delete_image_rows(db, id);
    log_activity(db, id_at(canvas, "workspace_id"), caller, "canvas.delete", {{"id", id}});
    tx.commit();
    return paths;
}

}  // namespace

RpcResult handle_canvas_create(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<CanvasCreate>(params));
    const auto caller = someone(input.caller_id);
    const auto creator = caller ? caller : input.created_by;
    const auto db = state.db.lock();
    TRY(require_member_to_create(*db, caller, input.workspace_id, "canvas.create", log));

    const auto now = utc_now_text();
    Transaction tx{*db};
    const auto id =
        db->insert("INSERT INTO canvases (workspace_id, data, created_at) VALUES (?1, '', ?2)",
                   input.workspace_id, now);
    Json canvas = {
        {"id", id},
        {"workspace_id", input.workspace_id},
        {"title", input.title},
        {"icon", input.icon.value_or("")},
        {"is_public", input.is_public.value_or(false)},
        {"created_by", creator},
        {"created_at", now},
        {"updated_at", now},
        {"deleted_at", nullptr},
    };
    save_record(*db, Table::canvases, id, canvas);
    save_canvas_state(*db, id, Blob{}, now);
    if (creator) {
        save_canvas_collaborator(
            *db, {{"canvas_id", id}, {"user_id", creator}, {"role", "owner"}, {"added_at", now}});
    }
    log_activity(*db, input.workspace_id, caller, "canvas.create",
                 {{"id", id}, {"title", input.title}, {"is_public", canvas["is_public"]}});
    tx.commit();
    return canvas;
}

RpcResult handle_canvas_get(AppState& state, const Params& params) {
    const auto id = TRY(params.required_id("id"));
    const auto db = state.db.read();
    auto canvas = TRY(check_canvas_access(*db, id, params.lenient_caller(), CanvasAccess::view));
    canvas["collaborators"] = collaborators_of(*db, id);
    return canvas;
}

RpcResult handle_canvas_list(AppState& state, const Params& params) {
    const auto workspace_id = TRY(params.required_id("workspace_id"));
    const auto limit = params.integer("limit").value_or(default_list_limit);
    const auto caller = params.lenient_caller();
    if (!caller) TRY(allow_anonymous());

    constexpr std::string_view sql = R"(
        SELECT data FROM canvases c
        WHERE workspace_id = ?1 AND json_valid(data) AND json_extract(data, '$.deleted_at') IS NULL
          AND (?2 IS NULL
               OR json_extract(data, '$.created_by') = ?2
               OR EXISTS (
                       SELECT 1 FROM canvas_collaborators WHERE canvas_id = c.id AND user_id = ?2)
               OR (json_extract(data, '$.is_public') = 1 AND EXISTS (
                       SELECT 1 FROM workspace_members WHERE workspace_id = ?1 AND user_id = ?2)))
        ORDER BY created_at DESC, id DESC LIMIT ?3)";
    const auto rows = state.db.read()->query<std::string>(sql, workspace_id, caller, limit);
    return parse_records(rows);
}

RpcResult handle_canvas_update(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<CanvasUpdate>(params));
    const auto caller = someone(input.caller_id);
    const auto db = state.db.lock();
    auto canvas = TRY(check_canvas_access(*db, input.id, caller, CanvasAccess::edit));

    RecordEdit edit(canvas);
    edit.set("title", input.title);
    edit.set("icon", input.icon);
    edit.set("is_public", input.is_public);
    canvas["updated_at"] = utc_now_text();
    Transaction tx{*db};
    save_record(*db, Table::canvases, input.id, canvas);
    log_activity(*db, id_at(canvas, "workspace_id"), caller, "canvas.update",
                 {{"id", input.id}, {"changed", edit.changed()}});
    tx.commit();
    return canvas;
}

RpcResult handle_canvas_delete(AppState& state, const Params& params) {
    const auto id = TRY(params.required_id("id"));
    const auto orphans = TRY(delete_canvas(*state.db.lock(), someone(params.lenient_caller()), id));
    for (const auto& path : orphans) ignore_failure([&] { state.storage->remove(path); });
    return Json{{"deleted", true}, {"id", id}};
}

}  // namespace vesk
