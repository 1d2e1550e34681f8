/*
 * Keeps each user's presence in their own record and reports it to others. Both setters go through
 * `set_presence`, which changes one field, stamps `last_seen` and tells the user's workspace
 * peers. Listing does not trust the stored status alone: a user whose `last_seen` is too old is
 * shown as offline, though nothing is written back.
 */
#include "handlers/presence.hpp"

#include "handlers/auth.hpp"
#include "handlers/publish.hpp"
#include "handlers/user.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::handlers::presence"};
constexpr std::size_t max_status_text_code_points = 100;
constexpr std::chrono::seconds stale_after{301};

std::string_view stored_status(const Json& user) {
    return text_at(user, "status").value_or("offline");
}

/// The stored status, unless the user has not been heard from for too long.
std::string_view reported_status(const Json& user, UtcTime now) {
    const auto last_seen = text_at(user, "last_seen");
    if (!last_seen) return "offline";
    const auto time = parse_utc_text(*last_seen);
    // At exactly 301 seconds the user counts as offline; at 300 the stored status still holds. A
    // `last_seen` that cannot be parsed also leaves the stored status in force, whereas a missing
    // one has already given "offline".
    return time && now - *time >= stale_after ? "offline" : stored_status(user);
}

RpcResult set_presence(AppState& state, Id user_id, std::string_view name, std::string_view value) {
    // The lock is held from the load to the publishing: the whole record is written back, so a
    // change made in between would be lost, and events keep the order of the changes.
    const auto db = state.db.lock();
    auto user = TRY(load_user_record(*db, user_id));
    const auto now = utc_now_text();
    user[name] = value;
    user["last_seen"] = now;
    save_record(*db, Table::users, user_id, user);

    // The record is already saved here, so a failed lookup of the peers must not fail the call. It
    // gives an empty list, for which `fanout_publish` sends nothing.
    auto peers =
        attempt([&] { return workspace_peer_ids(*db, user_id); }).value_or(std::vector<Id>{});
    fanout_publish(state, *db, FanoutAudience::Users{std::move(peers)},
                   FanoutEvent::PresenceUpdate(user_id, stored_status(user), now));
    return Json{{"user_id", user_id}, {name, value}, {"last_seen", now}};
}

std::vector<std::string> user_rows(Connection& db, std::optional<Id> workspace_id) {
    // Without a workspace, every user is listed.
    if (!workspace_id) return db.query<std::string>("SELECT data FROM users");
    constexpr std::string_view sql = R"(
        SELECT u.data FROM users u JOIN workspace_members wm ON wm.user_id = u.id
        WHERE wm.workspace_id = ?1)";
    return db.query<std::string>(sql, workspace_id);
}

}  // namespace

RpcResult handle_presence_mark_connection(AppState& state, const Params& params) {
    const auto user_id = TRY(require_self_user_id(params));
    // The type is tested first, so that a missing or non-boolean value is refused and not taken
    // for "offline".
    if (!params["online"].is_boolean()) {
        return invalid_field("online", "missing", "online: bool required");
    }
    return set_presence(state, user_id, "status", params.is_true("online") ? "online" : "offline");
}

RpcResult handle_presence_set_status_text(AppState& state, const Params& params) {
    const auto user_id = TRY(require_self_user_id(params));
    // An absent text counts as empty, so leaving it out clears the status text.
    const auto text = params.text("status_text").value_or("");
    // The limit counts code points, not bytes: 100 letters of two bytes each still pass.
    if (count_code_points(text) > max_status_text_code_points) {
        return invalid_field(
            "status_text", "too_long",
            fmt::format("status_text too long (max {} chars)", max_status_text_code_points));
    }
    return set_presence(state, user_id, "status_text", text);
}

RpcResult handle_presence_update(AppState& state, const Params& params) {
    log.warn("presence.update is deprecated; use presence.set_status_text (status field ignored)",
             {{"caller_id", someone(params.caller())}});
    return handle_presence_set_status_text(state, params);
}

RpcResult handle_presence_list(AppState& state, const Params& params) {
    TRY(require_caller(params.caller()));
    const auto rows = user_rows(*state.db.read(), params.id("workspace_id"));
    // Taken once, so that all rows are judged against the same moment.
    const auto now = utc_now();
    auto entries = Json::array();
    for (const auto& row : rows) {
        const auto user = parse_record_or_empty(row);
        entries.push_back({
            {"user_id", member(user, "id")},
            {"name", member_or(user, "name", "")},
            {"status", reported_status(user, now)},
            {"status_text", member_or(user, "status_text", "")},
            {"last_seen", member(user, "last_seen")},
        });
    }
    return entries;
}

}  // namespace vesk
