/*
 * Deletes uploads that neither a message nor a canvas has claimed, together with their files. A
 * pass first lists the old candidates, then handles each in its own transaction, where it checks
 * again that the upload is unclaimed. A file that cannot be removed keeps its row, so a later pass
 * finds it again.
 */
#include "handlers/activity.hpp"
#include "handlers/attachment.hpp"
#include "handlers/permissions.hpp"
#include "handlers/stored_file.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::handlers::attachment"};

// `absent` lets the row go without counting a file, while `kept` makes the caller abandon the
// deletion.
enum class FileOutcome { removed, absent, kept };

// The error arrives only as text, so a missing file is recognised by its wording. The first test
// ignores case; the other two match exactly.
bool says_missing(const std::string& error) {
    return to_ascii_lower(error).contains("not found") || error.contains("NotFound") ||
           error.contains("No such file");
}

FileOutcome remove_file(StorageBackend& storage, Id id, const std::optional<std::string>& path) {
    if (!path) return FileOutcome::absent;
    const auto removed = attempt([&] { storage.remove(*path); });
    if (removed) return FileOutcome::removed;
    if (says_missing(removed.error())) {
        log.info("cleanup: storage blob already missing; reconciling DB row",
                 {{"attachment_id", id}, {"storage_path", path}});
        return FileOutcome::absent;
    }
    log.warn("cleanup: storage delete failed; skipping DB row for retry on next tick",
             {{"attachment_id", id}, {"storage_path", path}, {"error", removed.error()}});
    return FileOutcome::kept;
}

/// The row's deletion is committed only once the file is gone, so that a later pass can try again.
void remove_if_still_pending(AppState& state, Id id, CleanupCounts& counts) {
    const auto db = state.db.lock();
    Transaction tx{*db};
    // The conditions are repeated because a message may have claimed the upload since the ids were
    // listed. In that case no row comes back and its file is left alone.
    constexpr std::string_view sql = R"(
        DELETE FROM attachments WHERE id = ?1 AND message_id IS NULL AND canvas_id IS NULL
        RETURNING data)";
    const auto data = db->query_first<std::string>(sql, id);
    if (!data) return;

    const auto outcome = remove_file(*state.storage, id, storage_path_in(*data));
    if (outcome == FileOutcome::kept) return;
    if (outcome == FileOutcome::removed) ++counts.files_removed;
    // If this commit fails, the file is already gone and counted, but the row remains. The next
    // pass finds the file missing, treats it as absent and removes the row.
    tx.commit();
    ++counts.deleted_rows;
}

}  // namespace

CleanupCounts cleanup_pending_attachments(AppState& state, std::uint64_t older_than_secs) {
    // An age too large to subtract falls back to the earliest time, which selects practically
    // nothing, where a wrapped value could select everything.
    const auto cutoff = seconds_before(utc_now(), older_than_secs).value_or(earliest_utc_time);
    // The lock lasts only for this statement, so other work can run between the deletions.
    const auto ids = state.db.lock()->query<Id>(
        "SELECT id FROM attachments WHERE message_id IS NULL AND canvas_id IS NULL AND created_at "
        "< ?1",
        utc_text(cutoff));

    CleanupCounts counts;
    for (const auto id : ids) {
        // One failing upload is logged and skipped, so it does not stop the rest.
        const auto done = attempt([&] { remove_if_still_pending(state, id, counts); });
        if (done) continue;
        log.warn("pending attachment cleanup: DB delete failed",
                 {{"attachment_id", id}, {"error", done.error()}});
    }
    return counts;
}

RpcResult handle_attachment_cleanup_pending(AppState& state, const Params& params) {
    const auto caller = someone(params.caller());
    // This lock ends with the statement. It must not be held into the cleanup, which locks the
    // database itself.
    TRY(require_permission(*state.db.lock(), caller, "attachment.cleanup_pending"));

    const auto age = params.id("older_than_secs").value_or(pending_upload_max_age_secs);
    const auto counts = cleanup_pending_attachments(state, age);
    Json result = {
        {"deleted_rows", counts.deleted_rows},
        {"files_removed", counts.files_removed},
        {"older_than_secs", age},
    };
    log_activity(*state.db.lock(), std::nullopt, caller, "attachment.cleanup_pending", result);
    return result;
}

}  // namespace vesk
