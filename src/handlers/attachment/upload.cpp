/*
 * Accepts a base64 upload, checks it and stores it as a database row and a file. Parameters,
 * canvas rights, content and name are all settled before the transaction opens, so a refused
 * upload leaves nothing behind. The new row's id becomes part of the storage path, so the row is
 * inserted first and filled in afterwards. An upload without a canvas stays pending until a
 * message claims it.
 */
#include <algorithm>

#include "handlers/attachment.hpp"
#include "handlers/auth.hpp"
#include "handlers/canvas.hpp"
#include "handlers/stored_file.hpp"

namespace vesk {
namespace {

constexpr std::size_t megabyte = 1024UL * 1024;
constexpr std::size_t max_attachment_bytes = 25 * megabyte;
/// The most that Linux file systems take for one component of a path.
constexpr std::size_t max_name_bytes = 255;

bool is_separator_or_control(char32_t c) {
    // Besides both slashes and the control characters, this catches three Unicode characters that
    // look like a slash: U+2044, U+2215 and U+FF0F.
    return c < 0x20 || std::u32string_view(U"/\\\x7F\u2044\u2215\uFF0F").contains(c);
}

bool may_add_images(Connection& db, Id canvas_id, Id user_id) {
    if (peek_canvas_creator(db, canvas_id).value_or(0) == user_id) return true;
    const auto row = attempt([&] { return find_canvas_collaborator(db, canvas_id, user_id); });
    // Two separate cases: the outer test covers a failed query, the inner one a user who is no
    // collaborator. Both refuse.
    if (!row || !*row) return false;
    const auto role = text_at(**row, "role");
    return role == "editor" || role == "owner";
}

Result<> require_canvas_image(AppState& state, Caller caller, Id canvas_id,
                              std::string_view mime_type) {
    if (std::ranges::count(image_mime_types, mime_type) == 0) {
        return RpcError::Validation(
            "canvas-scoped upload requires an image mime type (png/jpeg/gif/webp)",
            Json{{"allowed", image_mime_types}, {"field", "mime_type"}, {"provided", mime_type}});
    }
    if (!caller) return RpcError::Unauthenticated();
    // The lock is released with this statement, before the content is decoded.
    if (may_add_images(*state.db.lock(), canvas_id, *caller)) return {};
    return RpcError::PermissionDenied(fmt::format("Not an editor on canvas {}", canvas_id));
}

Result<std::string> decode_content(std::string_view base64) {
    auto bytes = TRY(decode_base64_param("data", base64));
    if (bytes.empty()) return invalid_field("data", "empty", "attachment is empty");
    // The limit applies to the decoded bytes, not to the longer base64 text. Exactly 25 ×
    // 1,048,576 = 26,214,400 bytes pass, and one more is refused.
    if (bytes.size() <= max_attachment_bytes) return bytes;
    return RpcError::Validation(fmt::format("attachment too large ({} bytes, max {} MB)",
                                            bytes.size(), max_attachment_bytes / megabyte),
                                Json{{"actual_bytes", bytes.size()},
                                     {"field", "data"},
                                     {"max_bytes", max_attachment_bytes},
                                     {"reason", "too_large"}});
}

// `filename` and `mime_type` are views and own nothing, so the request's parameters must outlive
// the upload. Only the decoded bytes are its own.
struct Upload {
    Caller uploader;
    std::string_view filename;
    std::string_view mime_type;
    Id workspace_id;
    std::optional<Id> canvas_id;
    std::string bytes;
};

Result<Upload> read_upload(AppState& state, const Params& params) {
    // Refused outright and not ignored, so a client that still sends it learns that the file was
    // not attached to the message.
    if (params.has("message_id")) {
        return invalid_field(
            "message_id", "removed_post_b5",
            "attachment.upload no longer accepts message_id — upload first, then claim via "
            "message.send(attachment_ids: [..])");
    }
    Upload upload{
        .uploader = someone(params.caller()),
        .mime_type = params.text("mime_type").value_or(default_mime_type),
        .workspace_id = params.id("workspace_id").value_or(0),
        .canvas_id = params.id("canvas_id"),
    };
    TRY(require_caller(upload.uploader));
    upload.filename = TRY(require_text_param(params, "filename"));
    const auto data = params.text("data");
    if (!data) {
        return invalid_field("data", "missing_or_wrong_type",
                             "data (base64) is required and must be a string");
    }
    // Done before decoding, so an upload that the canvas would refuse does not cost the decoding
    // of up to 25 MB.
    if (upload.canvas_id) {
        TRY(require_canvas_image(state, upload.uploader, *upload.canvas_id, upload.mime_type));
    }
    upload.bytes = TRY(decode_content(*data));
    return upload;
}

/// Refused before anything is written, since neither name could be stored.
Result<std::string> storage_name(std::string_view filename) {
    auto name = sanitize_filename(filename);
    if (name.empty()) {
        return invalid_field("filename", "all_characters_stripped",
                             "filename is empty after sanitisation");
    }
    // `size()` counts bytes, not characters, as the file system limit does: 100 characters of
    // three bytes each make 300 and are refused.
    if (name.size() > max_name_bytes) {
        return invalid_field(
            "filename", "too_long",
            fmt::format("filename is too long after sanitisation ({} bytes, max {})", name.size(),
                        max_name_bytes));
    }
    return name;
}

}  // namespace

std::string sanitize_filename(std::string_view name) {
    std::string clean;
    while (!name.empty()) {
        const auto c = take_code_point(name);
        // Works by whole code points, so a multi-byte character is either kept with its original
        // bytes or replaced by a single underscore.
        clean += is_separator_or_control(c.value) ? "_" : c.bytes;
    }
    // Escaped separators and parent references go too. No sequence contains an underscore, so a
    // replacement cannot form a new one. For example, `../a/b.txt` first becomes `.._a_b.txt` and
    // then `__a_b.txt`.
    for (const auto* sequence : {"%2F", "%2f", "%5C", "%5c", "%2E%2E", "%2e%2e", ".."}) {
        clean = replace_all(clean, sequence, "_");
    }
    // Drops leading dots, so `.env` becomes `env`. A name of just `.` becomes empty, which
    // `storage_name` refuses.
    clean.erase(0, clean.find_first_not_of('.'));
    return clean;
}

RpcResult handle_attachment_upload(AppState& state, const Params& params) {
    const auto upload = TRY(read_upload(state, params));
    const auto name = TRY(storage_name(upload.filename));

    // Taken only after `read_upload`, which locks the database itself for the canvas check. From
    // here the lock is held until the function returns, including while the file is stored.
    const auto db = state.db.lock();
    const auto now = utc_now_text();
    Transaction tx{*db};
    // The data is empty for now because the record contains the id and the path made from it.
    // `save_record` fills it in within the same transaction, so the empty state is never
    // committed.
    const auto id =
        db->insert("INSERT INTO attachments (canvas_id, data, created_at) VALUES (?1, '', ?2)",
                   upload.canvas_id, now);
    // Workspace 3, id 17 and `a.png` give `attachments/3/17/a.png`. The id keeps uploads with
    // equal names apart. Workspace 0 stands for none given.
    const auto path = fmt::format("attachments/{}/{}/{}", upload.workspace_id, id, name);
    // `filename` keeps the name as the client sent it, while only the path uses the sanitised one.
    Json attachment = {
        {"id", id},
        {"workspace_id", upload.workspace_id},
        {"canvas_id", upload.canvas_id},
        {"message_id", nullptr},
        {"filename", upload.filename},
        {"mime_type", upload.mime_type},
        {"size_bytes", upload.bytes.size()},
        {"storage_path", path},
        {"uploaded_by", upload.uploader},
        {"created_at", now},
    };
    save_record(*db, Table::attachments, id, attachment);
    // An exit before this point leaves the transaction uncommitted, so the row does not remain
    // without its file.
    commit_with_file(tx, *state.storage, path, upload.bytes);
    return attachment;
}

}  // namespace vesk
