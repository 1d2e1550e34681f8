/*
 * Decides who may see or delete an attachment, and serves both requests. The attachment's record
 * determines the rule: a canvas id is considered first, then a message id, and with neither it is
 * a pending upload. Deletion starts from the same check as viewing and then asks for more. The row
 * goes first, in a transaction with its log entry, and the stored file follows once that is
 * committed.
 */
#include "core/src/base64.hpp"
#include "handlers/activity.hpp"
#include "handlers/attachment.hpp"
#include "handlers/canvas.hpp"
#include "handlers/membership.hpp"
#include "handlers/message.hpp"

namespace vesk {
namespace {

Result<Id> required_attachment_id(const Params& params) {
    if (const auto id = params.id("id")) return *id;
    return invalid_field("id", "missing_or_wrong_type", "id is required");
}

RpcResult load_attachment(Connection& db, Id id) {
    if (auto attachment = find_record(db, Table::attachments, id)) return *std::move(attachment);
    return RpcError::NotFound(fmt::format("Attachment {} not found", id));
}

Result<> check_canvas_image_access(Connection& db, Id caller, Id id, Id canvas_id) {
    if (peek_canvas_creator(db, canvas_id) == caller) return {};
    // A failed query counts as not collaborating, so a database error here ends in a refusal and
    // not in access.
    const auto collaborates = attempt([&] {
        return db.exists("SELECT 1 FROM canvas_collaborators WHERE canvas_id = ?1 AND user_id = ?2",
                         canvas_id, caller);
    });
    if (collaborates.value_or(false)) return {};
    return RpcError::PermissionDenied(
        fmt::format("Not a collaborator on attachment {}'s canvas", id));
}

Result<> check_sent_file_access(Connection& db, Id caller, Id id, Id message_id) {
    const auto message = find_record(db, Table::messages, message_id);
    // The attachment exists but its message does not, which is inconsistent data and no mistake of
    // the caller, hence an internal error and not `NotFound`.
    if (!message) {
        return RpcError::Internal(
            fmt::format("attachment {} references missing message {}", id, message_id));
    }
    const auto channel_id = id_at(*message, "channel_id");
    if (!channel_id) {
        return RpcError::Internal(
            fmt::format("message {} missing channel_id in data blob", message_id));
    }
    if (is_known_channel_member(db, *channel_id, caller)) return {};
    return RpcError::PermissionDenied(fmt::format("Not a member of attachment {}'s channel", id));
}

RpcResult load_accessible(Connection& db, Caller caller, Id id) {
    // The check does not hand out the record it read, so the record is loaded again. That second
    // load is also what reports a missing attachment when an anonymous caller is let through,
    // because the check then returns before looking at it.
    TRY(check_attachment_access(db, caller, id));
    return load_attachment(db, id);
}

/// Seeing a file is not enough: it must be one's own, or belong to something one may change.
Result<> require_may_delete(Connection& db, Caller caller, Id id) {
    TRY(check_attachment_access(db, caller, id));
    // Development mode skips the ownership rules below, but not the access check above.
    if (is_dev_mode()) return {};

    const auto attachment = load_record(db, Table::attachments, id);
    if (id_at(attachment, "uploaded_by") == caller) return {};
    // An attachment with neither a canvas nor a message needs no further test here: for an
    // identified caller, the access check has already refused a pending upload that belongs to
    // another user.
    if (const auto canvas_id = id_at(attachment, "canvas_id")) {
        TRY(check_canvas_access(db, *canvas_id, caller, CanvasAccess::edit));
    } else if (const auto message_id = id_at(attachment, "message_id")) {
        const auto message = load_record(db, Table::messages, *message_id);
        TRY(require_author_or_permission(db, caller, message, "message.delete"));
    }
    return {};
}

// Carries the record out of the transaction, because its storage path is still needed after the
// row is gone.
struct Removal {
    bool deleted;
    Json attachment;
};

Result<Removal> delete_row(Connection& db, Caller caller, Id id) {
    TRY(require_may_delete(db, caller, id));
    // Read before the deletion, which would take the storage path with it. When there is no row,
    // this is an empty `Json`, and the deletion is logged as affecting 0 rows.
    auto attachment = peek_record(db, Table::attachments, id).value_or(Json());

    Transaction tx{db};
    const bool deleted = delete_record(db, Table::attachments, id);
    log_activity(db, std::nullopt, caller, "attachment.delete",
                 {{"affected", deleted ? 1 : 0}, {"id", id}});
    tx.commit();
    return Removal{deleted, std::move(attachment)};
}

}  // namespace

Result<> check_attachment_access(Connection& db, Caller caller, Id id) {
    // Must come before `*caller` is used below. Whether anonymous callers pass is left to
    // `allow_anonymous`.
    if (!is_someone(caller)) return allow_anonymous();

    const auto attachment = TRY(load_attachment(db, id));
    if (const auto canvas_id = id_at(attachment, "canvas_id")) {
        return check_canvas_image_access(db, *caller, id, *canvas_id);
    }
    if (const auto message_id = id_at(attachment, "message_id")) {
        return check_sent_file_access(db, *caller, id, *message_id);
    }
    // A record without `uploaded_by` is treated as the caller's own, so any identified caller
    // passes.
    if (id_at(attachment, "uploaded_by").value_or(*caller) == caller) return {};
    return RpcError::PermissionDenied(
        fmt::format("Attachment {} is a pending upload owned by another user", id));
}

RpcResult handle_attachment_get(AppState& state, const Params& params) {
    const auto id = TRY(required_attachment_id(params));
    auto attachment = TRY(load_accessible(*state.db.read(), params.caller(), id));
    // The file is read only on request. Without `include_data`, or when the record has no path,
    // the record is returned alone.
    if (const auto path = text_at(attachment, "storage_path");
        path && params.is_true("include_data")) {
        attachment["data"] = base64_encode(state.storage->read(*path));
    }
    return attachment;
}

RpcResult handle_attachment_delete(AppState& state, const Params& params) {
    const auto id = TRY(required_attachment_id(params));
    const auto removal = TRY(delete_row(*state.db.lock(), someone(params.caller()), id));
    // By now the row's deletion is committed and the database lock released. A failure to remove
    // the file is ignored, since the reply describes the row.
    if (const auto path = text_at(removal.attachment, "storage_path")) {
        ignore_failure([&] { state.storage->remove(*path); });
    }
    return Json{{"deleted", removal.deleted}};
}

}  // namespace vesk
