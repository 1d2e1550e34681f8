/*
 * Keeps each document as a JSON record in the database and a Markdown body in the storage backend,
 * tied together by the record's storage_path. The handlers that write take the database lock,
 * check the caller, and store their change with its activity entry in one transaction; when there
 * is a body to write, commit_with_file takes the place of the plain commit. Reading asks only for
 * membership of the workspace. Deleting stamps the record and does not touch the body.
 */
#include "handlers/document.hpp"

#include "api/param_types.hpp"
#include "handlers/activity.hpp"
#include "handlers/membership.hpp"
#include "handlers/permissions.hpp"
#include "handlers/stored_file.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::handlers::document"};

/// Only a missing file reads as empty: an editor would save a body that merely seemed empty.
std::string read_body(StorageBackend& storage, std::string_view path) {
    try {
        // The body ends up in a JSON string, which has to be valid UTF-8. A file with stray bytes
        // therefore still loads, though not byte for byte.
        return utf8_lossy(storage.read(path));
    } catch (const OsError& error) {
        if (error.code() == ENOENT) return "";
        throw;
    }
}

// The right is checked against the document's own workspace, which only the record tells, so
// loading comes first. Call this with the lock that the later save will use, or the returned
// record may be out of date by the time it is written back.
RpcResult load_to_change(Connection& db, Caller caller, Id id, std::string_view action) {
    auto document = load_record(db, Table::documents, id);
    TRY(require_permission(db, caller, action, workspace_id_of(document)));
    return document;
}

RpcResult load_visible(Connection& db, const Params& params, Id id) {
    auto document = load_record(db, Table::documents, id);
    // A record that names no workspace is checked against id 0, so the membership check runs in
    // that case too and is not skipped.
    TRY(require_workspace_member(db, params.lenient_caller(),
                                 workspace_id_of(document).value_or(0)));
    return document;
}

}  // namespace

RpcResult handle_document_create(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<DocumentCreate>(params));
    const auto caller = someone(input.caller_id);
    const auto db = state.db.lock();
    TRY(require_member_to_create(*db, caller, input.workspace_id, "document.create", log));

    const auto now = utc_now_text();
    Transaction tx{*db};
    // The row goes in with empty data because both the record and the file path contain the new
    // id. Document 12 of workspace 3 gets the path documents/3/12.md.
    const auto id =
        db->insert("INSERT INTO documents (workspace_id, data, created_at) VALUES (?1, '', ?2)",
                   input.workspace_id, now);
    const auto path = fmt::format("documents/{}/{}.md", input.workspace_id, id);
    // For created_by the caller comes first and the request's own value is only a fallback. The
    // activity entry below names the caller alone.
    Json document = {
        {"id", id},
        {"workspace_id", input.workspace_id},
        {"channel_id", input.channel_id},
        {"title", input.title},
        {"storage_path", path},
        {"created_by", caller ? caller : input.created_by},
        {"created_at", now},
        {"updated_at", now},
        {"deleted_at", nullptr},
    };
    save_record(*db, Table::documents, id, document);
    log_activity(*db, input.workspace_id, caller, "document.create",
                 {{"channel_id", input.channel_id}, {"id", id}, {"title", input.title}});
    // This must come last, since it takes the transaction and commits it along with the file. A
    // request without content passes an empty body, so the record's path is written in either
    // case.
    commit_with_file(tx, *state.storage, path, input.content.value_or(""));
    return document;
}

RpcResult handle_document_get(AppState& state, const Params& params) {
    const auto id = TRY(params.required_id("id"));
    // Without the body only the database is read, so a read connection is enough. The temporary
    // connection lives until load_visible has returned.
    if (!params.is_true("include_content")) return load_visible(*state.db.read(), params, id);

    // Bodies are written under the lock, which keeps the body read here the record's own.
    const auto db = state.db.lock();
    auto document = TRY(load_visible(*db, params, id));
    // A record without a path gets no content key at all, whereas a path whose file is missing
    // gives an empty content.
    if (const auto path = text_at(document, "storage_path")) {
        document["content"] = read_body(*state.storage, *path);
    }
    return document;
}

RpcResult handle_document_list(AppState& state, const Params& params) {
    const auto workspace_id = TRY(params.required_id("workspace_id"));
    const auto db = state.db.read();
    TRY(require_workspace_member(*db, params.lenient_caller(), workspace_id));
    // Newest first, with the id as tie-breaker: of documents 4 and 5 created at the same time, 5
    // is listed first. Membership is checked once for the workspace, not for each document.
    const auto rows = db->query<std::string>(
        "SELECT data FROM documents WHERE workspace_id = ?1 ORDER BY created_at DESC, id DESC",
        workspace_id);
    return parse_live_rows(rows, "deleted_at");
}

RpcResult handle_document_update(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<DocumentUpdate>(params));
    const auto caller = someone(input.caller_id);
    const auto db = state.db.lock();
    auto document = TRY(load_to_change(*db, caller, input.id, "document.update"));

    RecordEdit edit(document);
    edit.set("title", input.title);
    // The body is not part of the record, so only the fact that it changed is noted for the
    // activity entry. Using set here would copy the text into the record.
    if (input.content) edit.note("content");
    document["updated_at"] = utc_now_text();

    Transaction tx{*db};
    save_record(*db, Table::documents, input.id, document);
    log_activity(*db, workspace_id_of(document), caller, "document.update",
                 {{"id", input.id}, {"changed", edit.changed()}});
    // Exactly one of the branches commits. An empty string still counts as given content and
    // empties the body, while a request without content leaves the file alone.
    if (const auto path = text_at(document, "storage_path"); path && input.content) {
        commit_with_file(tx, *state.storage, *path, *input.content);
    } else {
        tx.commit();
    }
    return document;
}

RpcResult handle_document_delete(AppState& state, const Params& params) {
    const auto id = TRY(params.required_id("id"));
    const auto caller = someone(params.lenient_caller());
    const auto db = state.db.lock();
    auto document = TRY(load_to_change(*db, caller, id, "document.delete"));

    // Both fields get the same timestamp. The row, the body file and the collaborators all stay in
    // place.
    document["deleted_at"] = document["updated_at"] = utc_now_text();
    Transaction tx{*db};
    save_record(*db, Table::documents, id, document);
    log_activity(*db, workspace_id_of(document), caller, "document.delete", {{"id", id}});
    tx.commit();
    return Json{{"deleted", true}, {"id", id}};
}

RpcResult handle_document_share(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<DocumentShare>(params));
    const auto caller = someone(input.caller_id);
    const auto db = state.db.lock();
    const auto document = TRY(load_to_change(*db, caller, input.document_id, "document.share"));

    Json collaborator = {
        {"document_id", input.document_id},
        {"user_id", input.user_id},
        {"role", input.role.value_or("editor")},
    };
    Transaction tx{*db};
    // Sharing again with the same user replaces the earlier row, so the last role wins: "editor"
    // followed by "viewer" leaves "viewer". This relies on the table holding one row for each pair
    // of document and user.
    db->execute(
        "INSERT OR REPLACE INTO document_collaborators (document_id, user_id, data) VALUES (?1, "
        "?2, ?3)",
        input.document_id, input.user_id, collaborator);
    // The activity entry's details are the stored collaborator itself, so a key added to it also
    // appears in the log.
    log_activity(*db, workspace_id_of(document), caller, "document.share", collaborator);
    tx.commit();
    return collaborator;
}

}  // namespace vesk
