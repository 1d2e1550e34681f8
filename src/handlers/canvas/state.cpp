#include "core/src/base64.hpp"
#include "handlers/canvas.hpp"
#include "handlers/user.hpp"

namespace vesk {
namespace {

Result<Blob> load_state(Connection& db, Caller caller, Id id) {
    TRY(check_canvas_access(db, id, caller, CanvasAccess::view));
    return db.query_first<Blob>("SELECT state FROM canvas_state WHERE canvas_id = ?1", id)
        .value_or(Blob{});
}

}  // namespace

void save_canvas_state(Connection& db, Id id, const Blob& content, const std::string& now) {
    db.execute(
        "INSERT OR REPLACE INTO canvas_state (canvas_id, state, updated_at) VALUES (?1, ?2, ?3)",
        id, content, now);
}

RpcResult handle_canvas_save_state(AppState& state, const Params& params) {
    const auto id = TRY(params.required_id("canvas_id"));
    const auto text = TRY(params.required_text("state_b64"));
    const Blob content{TRY(decode_base64_param("state_b64", text))};

    const auto db = state.db.lock();
    TRY(check_canvas_access(*db, id, params.lenient_caller(), CanvasAccess::edit));
    save_canvas_state(*db, id, content, utc_now_text());
    return Json{{"canvas_id", id}, {"saved", true}, {"size", content.bytes.size()}};
}

RpcResult handle_canvas_load_state(AppState& state, const Params& params) {
    const auto id = TRY(params.required_id("canvas_id"));
    const auto content = TRY(load_state(*state.db.read(), params.lenient_caller(), id));
    return Json{
        {"canvas_id", id},
        {"size", content.bytes.size()},
        {"state_b64", content.bytes.empty() ? Json() : Json(base64_encode(content.bytes))},
    };
}

RpcResult handle_canvas_get_preview(AppState& state, const Params& params) {
    const auto id = TRY(params.required_id("id"));
    const auto db = state.db.read();
    const auto canvas =
        TRY(check_canvas_access(*db, id, params.lenient_caller(), CanvasAccess::view));

    const auto creator = id_at(canvas, "created_by").value_or(0);
    const auto collaborators = attempt([&] {
        return db->query_one<std::int64_t>(
            "SELECT COUNT(*) FROM canvas_collaborators WHERE canvas_id = ?1", id);
    });
    return Json{
        {"id", id},
        {"title", text_at(canvas, "title").value_or("Untitled canvas")},
        {"icon", text_at(canvas, "icon").value_or("")},
        {"updated_at", text_at(canvas, "updated_at").value_or("")},
        {"created_by", creator},
        {"creator_name", peek_user_name(*db, creator).value_or("Unknown")},
        {"collaborator_count", collaborators.value_or(0)},
    };
}

}  // namespace vesk
