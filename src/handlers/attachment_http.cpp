#include "handlers/attachment_http.hpp"

#include <algorithm>

#include "handlers/attachment.hpp"

namespace vesk {
namespace {

unsigned status_of(const RpcError& refusal) {
    switch (refusal.kind) {
        case RpcError::Kind::Unauthenticated: return 401;
        case RpcError::Kind::PermissionDenied: return 403;
        case RpcError::Kind::NotFound: return 404;
        default: return 500;
    }
}

Caller resolve_caller(AppState& state, std::optional<std::string_view> identity) {
    if (!identity) return std::nullopt;
    return attempt([&] { return state.identity_cache.resolve(*identity, state.db); })
        .value_or(std::nullopt);
}

/// The record, or the status to answer instead.
std::expected<Json, unsigned> load_for_download(Connection& db, Caller caller, Id id) {
    const auto verdict = attempt([&] { return check_attachment_access(db, caller, id); });
    if (!verdict) return std::unexpected(500);
    if (!*verdict) return std::unexpected(status_of(verdict->error()));

    const auto data = attempt([&] {
        return db.query_one<std::string>("SELECT data FROM attachments WHERE id = ?1", id);
    });
    if (!data) return std::unexpected(404);
    if (auto attachment = parse_record_text(*data)) return *std::move(attachment);
    return std::unexpected(500);
}

/// Only plain images are shown in place: anything else could run script in the site's origin.
std::string content_disposition(std::string_view mime_type, std::string_view filename) {
    const bool is_image = std::ranges::count(image_mime_types, mime_type) > 0;
    auto name = replace_all(filename, "\"", "");
    // The upload took the name as it came, and a file must not become impossible to download.
    std::ranges::replace_if(name, [](unsigned char byte) { return !fits_header_value(byte); }, '_');
    return fmt::format(R"({}; filename="{}")", is_image ? "inline" : "attachment", name);
}

/// The stored type, unless HTTP cannot carry it: then that of bytes of no known kind.
std::string_view sendable_type(std::string_view mime_type) {
    return fits_header_value(mime_type) ? mime_type : default_mime_type;
}

}  // namespace

HttpResponse handle_attachment_download(AppState& state, Id id,
                                        std::optional<std::string_view> identity,
                                        std::optional<std::string_view> if_none_match) {
    const auto caller = resolve_caller(state, identity);
    const auto attachment = load_for_download(*state.db.read(), caller, id);
    if (!attachment) return {.status = attachment.error()};

    // The file of an attachment never changes, so its id is all the tag needs.
    const auto entity_tag = fmt::format("\"{}\"", id);
    if (if_none_match == entity_tag) return {.status = 304, .headers = {{"etag", entity_tag}}};

    const auto path = text_at(*attachment, "storage_path").value_or("");
    auto bytes = attempt([&] { return state.storage->read(path); });
    if (!bytes) return {.status = 404};

    const auto mime_type =
        sendable_type(text_at(*attachment, "mime_type").value_or(default_mime_type));
    const auto filename = text_at(*attachment, "filename").value_or("file");
    return {
        .headers = {{"content-type", std::string(mime_type)},
                    {"cache-control", "private, max-age=3600"},
                    {"etag", entity_tag},
                    {"content-disposition", content_disposition(mime_type, filename)}},
        .body = *std::move(bytes),
    };
}

}  // namespace vesk
