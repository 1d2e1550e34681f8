#pragma once

#include "handlers/handler.hpp"

// An upload is pending until a message claims it, unless it was made for a canvas.
namespace vesk {

RpcResult handle_attachment_upload(AppState& state, const Params& params);
RpcResult handle_attachment_get(AppState& state, const Params& params);
RpcResult handle_attachment_delete(AppState& state, const Params& params);
RpcResult handle_attachment_cleanup_pending(AppState& state, const Params& params);

/// The image types that a canvas accepts and a browser is allowed to show in place.
inline constexpr auto image_mime_types =
    std::to_array<std::string_view>({"image/png", "image/jpeg", "image/gif", "image/webp"});
inline constexpr std::string_view default_mime_type = "application/octet-stream";

/// How long an upload may wait for its message.
inline constexpr std::uint64_t pending_upload_max_age_secs = 86'400;

/// A name that is one harmless path component, or the empty text.
std::string sanitize_filename(std::string_view name);

/// Passes a canvas's creator and collaborators for its images, a channel's members for what was
/// sent there, and the uploader for a pending upload.
Result<> check_attachment_access(Connection& db, Caller caller, Id id);

struct CleanupCounts {
    std::uint64_t deleted_rows = 0;
    std::uint64_t files_removed = 0;
};

/// Removes pending uploads older than the given age. Takes the database lock once for each.
CleanupCounts cleanup_pending_attachments(AppState& state, std::uint64_t older_than_secs);

}  // namespace vesk
