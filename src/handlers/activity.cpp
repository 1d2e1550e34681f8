/*
 * Writes activity log rows and finds the workspace to file them under, turning database failures
 * into a warning or an absent value so that the change being logged can go on.
 */
#include "handlers/activity.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::handlers::activity"};

}  // namespace

void log_activity(Connection& db, std::optional<Id> workspace_id, Caller user_id,
                  std::string_view action, const Json& data) {
    const auto appended = attempt([&] {
        db.execute(
            "INSERT INTO activity_log (workspace_id, user_id, action, data) VALUES (?1, ?2, ?3, "
            "?4)",
            workspace_id, user_id, action, data);
    });
    // Nothing is returned to the caller, so this warning is the only trace of a lost entry.
    if (appended) return;
    log.warn("activity_log insert failed", {{"error", appended.error()},
                                            {"action", action},
                                            {"workspace_id", workspace_id},
                                            {"user_id", user_id}});
}

std::optional<Id> activity_workspace(Connection& db, Table table, std::optional<Id> id) {
    // No id and a failed lookup give the same answer, so callers cannot tell them apart.
    if (!id) return std::nullopt;
    const auto workspace = attempt([&] { return workspace_column(db, table, *id); });
    return workspace ? std::optional(*workspace) : std::nullopt;
}

}  // namespace vesk
