/*
 * Answers the administrator's methods, checking for an administrator before reading parameters or
 * doing any work. Most handlers validate their parameters, run one operation through the proxy and
 * unwrap the field that the client wants. Two of them run a pair of calls and combine the answers.
 * The presence cleanup works on the local database instead, and a few methods give a fixed reply.
 */
#include "handlers/admin.hpp"

#include <algorithm>

#include "handlers/auth.hpp"
#include "handlers/proxy.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk::admin"};
constexpr std::int64_t default_presence_age_secs = 86'400;

/// Forwards an operation about the one role or group that the parameter `field` names.
template <class Operation>
Result<typename Operation::Output> forward_by_id(AppState& state, const Params& params,
                                                 Operation operation, std::string_view field) {
    // This comes before the parameter check, so a caller who is not an administrator learns
    // nothing about which parameters are wrong. Handlers that use this helper rely on it and make
    // no check of their own.
    TRY(require_admin(state, params));
    const auto id = TRY(params.required_integer(field));
    // The operation supplies its own method name, so the label passed along cannot drift from the
    // call that is made.
    return run_proxy_blocking(operation.method, operation, {.id = id});
}

template <class Operation>
RpcResult forward_role_change(AppState& state, const Params& params, Operation operation) {
    TRY(require_admin(state, params));
    const auto group_id = TRY(params.required_integer("group_id"));
    const auto role_id = TRY(params.required_integer("role_id"));
    // `TRY` takes the output out of the operation's own result type, so that it can be returned as
    // an `RpcResult`.
    return TRY(run_proxy_blocking(operation.method, operation,
                                  {.group_id = group_id, .role_id = role_id}));
}

// Merges two audit lists, one for each action, into a single list in descending order of
// `created_at`. Either request failing fails the whole call, so a partial history is never
// returned.
Result<std::vector<sdk::AuditEntry>> collect_impersonation_audit(
    std::optional<std::int64_t> limit) {
    // Both requests carry the full limit, because all the entries that survive the final cut may
    // belong to one action.
    const auto lists =
        TRY(run_proxy_joined("audit.list(impersonation)", sdk::sdk_audit_list,
                             {{.limit = limit, .action = "auth.impersonate"},
                              {.limit = limit, .action = "auth.stop_impersonating"}}));
    auto entries = lists[0].entries;
    entries.insert(entries.end(), lists[1].entries.begin(), lists[1].entries.end());
    // Entries with equal times keep their order, so those from the first list stay ahead of those
    // from the second.
    std::ranges::stable_sort(entries, std::greater{}, &sdk::AuditEntry::created_at);
    // The merged list can hold twice the limit. With a limit of 2 and times 9, 5 and 8, 1, sorting
    // gives 9, 8, 5, 1 and the cut leaves 9, 8. An absent limit compares as less than 0, so it
    // cuts nothing, and neither does a negative one.
    if (limit >= 0 && *limit < std::ssize(entries)) entries.resize(*limit);
    return entries;
}

}  // namespace

RpcResult handle_role_list(AppState& state, const Params& params) {
    TRY(require_admin(state, params));
    return TRY(run_proxy_blocking("roles.list", sdk::sdk_roles_list)).roles;
}

RpcResult handle_role_list_claims(AppState& state, const Params& params) {
    return TRY(forward_by_id(state, params, sdk::sdk_roles_list_claims, "role_id")).claims;
}

RpcResult handle_claims_resolve(AppState& state, const Params& params) {
    TRY(require_admin(state, params));
    const std::string username(TRY(params.required_text("username")));
    return TRY(run_proxy_blocking("auth.resolve_user", sdk::sdk_auth_resolve_user, {username}));
}

RpcResult handle_claims_compare(AppState& state, const Params& params) {
    TRY(require_admin(state, params));
    const std::string user_a(TRY(params.required_text("user_a")));
    const std::string user_b(TRY(params.required_text("user_b")));
    // The answers are read in the order of the requests, so `claims[0]` belongs to `user_a`. If
    // the joined call reports a failure, no half comparison is returned.
    const auto claims =
        TRY(run_proxy_joined("auth.resolve_user(compare)", sdk::sdk_auth_resolve_user,
                             {{.username = user_a}, {.username = user_b}}));
    return Json{
        {"claims_a", claims[0]}, {"claims_b", claims[1]}, {"user_a", user_a}, {"user_b", user_b}};
}

RpcResult handle_org_group_list(AppState& state, const Params& params) {
    TRY(require_admin(state, params));
    return TRY(run_proxy_blocking("groups.list", sdk::sdk_groups_list)).groups;
}

RpcResult handle_org_group_get(AppState& state, const Params& params) {
    return TRY(forward_by_id(state, params, sdk::sdk_groups_get, "group_id"));
}

RpcResult handle_org_group_members(AppState& state, const Params& params) {
    return TRY(forward_by_id(state, params, sdk::sdk_groups_list_members, "group_id")).members;
}

RpcResult handle_org_group_list_roles(AppState& state, const Params& params) {
    return TRY(forward_by_id(state, params, sdk::sdk_groups_list_roles, "group_id")).roles;
}

RpcResult handle_org_group_assign_role(AppState& state, const Params& params) {
    return forward_role_change(state, params, sdk::sdk_groups_add_role);
}

RpcResult handle_org_group_unassign_role(AppState& state, const Params& params) {
    return forward_role_change(state, params, sdk::sdk_groups_remove_role);
}

RpcResult handle_impersonate_audit_list(AppState& state, const Params& params) {
    TRY(require_admin(state, params));
    const auto entries = TRY(collect_impersonation_audit(params.integer("limit")));
    return Json{{"events", entries}};
}

// Both parameters are required although the reply is fixed, so a call without `claim` gets an
// error and not `found: false`.
RpcResult handle_claims_path(AppState& state, const Params& params) {
    TRY(require_admin(state, params));
    const auto username = TRY(params.required_text("username"));
    const auto claim = TRY(params.required_text("claim"));
    return Json{
        {"claim", claim}, {"found", false}, {"path", Json::array()}, {"username", username}};
}

RpcResult handle_org_group_subgroups(AppState& state, const Params& params) {
    TRY(require_admin(state, params));
    return Json{{"subgroups", Json::array()}};
}

RpcResult handle_log_list(AppState& state, const Params& params) {
    TRY(require_admin(state, params));
    return Json{{"logs", Json::array()}};
}

RpcResult handle_system_shutdown(AppState& state, const Params& params) {
    TRY(require_admin(state, params));
    log.warn("admin requested shutdown (not yet wired)");
    return RpcError::MethodNotFound("system.shutdown");
}

RpcResult handle_presence_cleanup(AppState& state, const Params& params) {
    TRY(require_admin(state, params));
    const auto age = params.integer("older_than_secs").value_or(default_presence_age_secs);
    // A negative age would put the cutoff in the future and mark users offline who were seen just
    // now. Zero is allowed and makes the cutoff the present moment.
    if (age < 0) {
        return invalid_field("older_than_secs", "negative", "older_than_secs must be >= 0");
    }
    // Yields nothing when the age reaches back further than a time can represent. With the default
    // age, a call at noon gives noon of the day before.
    const auto cutoff = seconds_before(utc_now(), age);
    if (!cutoff) {
        return invalid_field("older_than_secs", "too_large", "older_than_secs is too large");
    }

    // `last_seen` is compared as text, so it must be stored in the format that `utc_text` writes.
    // A user without `last_seen` is left alone, since comparing NULL is never true. `IS NOT` also
    // matches a missing status, where `!=` would not, and keeps users who are already offline out
    // of the count.
    constexpr std::string_view sql = R"(
        UPDATE users SET data = json_set(data, '$.status', 'offline')
        WHERE json_valid(data) AND json_extract(data, '$.last_seen') < ?1
          AND json_extract(data, '$.status') IS NOT 'offline')";
    const auto cleaned = state.db.lock()->execute(sql, utc_text(*cutoff));
    return Json{{"cleaned", cleaned}};
}

}  // namespace vesk
