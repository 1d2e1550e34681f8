/*
 * Creates, reads, lists, updates and deletes workspaces. The calls that write take the database
 * lock and check a permission before they open a transaction, and their activity entry is
 * committed together with the change. Reading needs a caller but no permission. Creation reserves
 * a row for its id, saves the record that contains it, and then adds the creator as a member.
 */
#include "handlers/workspace.hpp"

#include "api/param_types.hpp"
#include "handlers/activity.hpp"
#include "handlers/permissions.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::handlers::workspace"};

// A failure is logged and goes no further, so the workspace is still created, though without its
// creator as a member.
void add_creator(Connection& db, Id workspace_id, Id creator) {
    const auto added =
        attempt([&] { add_workspace_member(db, workspace_id, creator, Json::object()); });
    if (added) return;
    log.warn("workspace.create: failed to auto-add creator as member",
             {{"workspace_id", workspace_id}, {"caller_id", creator}, {"error", added.error()}});
}

}  // namespace

// The row keeps empty data until save_new_record stores the returned record, so both belong in one
// transaction. created_at and updated_at start out equal.
Json reserve_workspace(Connection& db, const WorkspaceCreate& input, const std::string& now) {
    const auto id = db.insert("INSERT INTO workspaces (name, data, created_at) VALUES (?1, '', ?2)",
                              input.name, now);
    return {
        {"id", id},
        {"name", input.name},
        {"description", input.description.value_or("")},
        {"avatar_url", input.avatar_url.value_or("")},
        {"created_at", now},
        {"updated_at", now},
    };
}

// Adding a member again changes nothing: OR IGNORE keeps the existing row together with its data.
void add_workspace_member(Connection& db, Id workspace_id, Id user_id, const Json& data) {
    db.execute(
        "INSERT OR IGNORE INTO workspace_members (workspace_id, user_id, data) VALUES (?1, ?2, ?3)",
        workspace_id, user_id, data);
}

RpcResult handle_workspace_create(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<WorkspaceCreate>(params));
    const auto caller = someone(input.caller_id);
    const auto db = state.db.lock();
    TRY(require_permission(*db, caller, "workspace.create"));

    Transaction tx{*db};
    auto workspace = reserve_workspace(*db, input, utc_now_text());
    const auto id = save_new_record(*db, Table::workspaces, workspace);
    // A call that passed the permission check without a caller creates a workspace with no
    // members. This must follow the insert, which supplies the id.
    if (caller) add_creator(*db, id, *caller);
    log_activity(*db, id, caller, "workspace.create", {{"id", id}, {"name", input.name}});
    tx.commit();
    return workspace;
}

RpcResult handle_workspace_get(AppState& state, const Params& params) {
    TRY(require_caller(params.caller()));
    const auto id = TRY(params.required_id("id"));
    if (auto workspace = find_record(*state.db.read(), Table::workspaces, id)) {
        return *std::move(workspace);
    }
    return RpcError::NotFound(fmt::format("Workspace {} not found", id));
}

// Newest first; the id settles the order of workspaces created at the same time.
RpcResult handle_workspace_list(AppState& state, const Params& params) {
    TRY(require_caller(params.caller()));
    const auto rows = state.db.read()->query<std::string>(
        "SELECT data FROM workspaces ORDER BY created_at DESC, id DESC");
    return parse_records(rows, Unreadable::as_null);
}

RpcResult handle_workspace_update(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<WorkspaceUpdate>(params));
    const auto caller = someone(input.caller_id);
    const auto db = state.db.lock();
    TRY(require_permission(*db, caller, "workspace.update"));

    auto workspace = load_record(*db, Table::workspaces, input.id);
    // edit changes workspace in place, so the fields set here are part of the record that is
    // stored and returned below.
    RecordEdit edit(workspace);
    edit.set("name", input.name);
    edit.set("description", input.description);
    edit.set("avatar_url", input.avatar_url);
    workspace["updated_at"] = utc_now_text();

    Transaction tx{*db};
    // The name is stored twice, in its column and in the record. It is read back from the edited
    // record, so the two agree whether or not the call changed it.
    db->execute("UPDATE workspaces SET name = ?1, data = ?2 WHERE id = ?3",
                text_at(workspace, "name").value_or(""), workspace, input.id);
    // The entry lists the changed fields, so it can be written only after the edits above.
    log_activity(*db, input.id, caller, "workspace.update",
                 {{"id", input.id}, {"changed", edit.changed()}});
    tx.commit();
    return workspace;
}

RpcResult handle_workspace_delete(AppState& state, const Params& params) {
    const auto id = TRY(params.required_id("id"));
    const auto caller = someone(params.lenient_caller());
    const auto db = state.db.lock();
    TRY(require_permission(*db, caller, "workspace.delete"));

    Transaction tx{*db};
    const bool deleted = delete_record(*db, Table::workspaces, id);
    // Deleting an id that has no row answers deleted: false and leaves no activity entry.
    if (deleted) log_activity(*db, id, caller, "workspace.delete", {{"id", id}});
    tx.commit();
    return Json{{"deleted", deleted}};
}

}  // namespace vesk
