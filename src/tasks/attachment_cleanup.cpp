/*
 * Runs the attachment handler's cleanup of pending uploads on a guarded loop and logs the outcome.
 * The loop keeps a reference to the state, which must therefore outlive the returned thread.
 */
#include "tasks/attachment_cleanup.hpp"

#include "handlers/attachment.hpp"
#include "tasks/panic_guard.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::handlers::attachment"};

void cleanup_pass(AppState& state) {
    const auto counts =
        attempt([&] { return cleanup_pending_attachments(state, pending_upload_max_age_secs); });
    // A failure costs this pass only, and the next one tries again. A pass that removed nothing
    // logs nothing.
    if (!counts) {
        log.warn("attachment cleanup failed",
                 {{"error", rpc_error_display(RpcError::Internal(counts.error()).error())}});
    } else if (counts->deleted_rows > 0 || counts->files_removed > 0) {
        log.info("attachment cleanup tick", {{"deleted_rows", counts->deleted_rows},
                                             {"removed_files", counts->files_removed}});
    }
}

}  // namespace

std::jthread spawn_attachment_cleanup(AppState& state, std::chrono::milliseconds period) {
    return spawn_guarded_loop("attachment_cleanup", period, [&state] { cleanup_pass(state); });
}

}  // namespace vesk
