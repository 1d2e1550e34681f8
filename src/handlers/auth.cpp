#include "handlers/auth.hpp"

#include <atomic>

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::handlers::auth"};

std::atomic<bool> dev_mode = false;

}  // namespace

void permissions::init_dev_mode(bool dev) {
    static std::atomic_flag initialised;
    if (initialised.test_and_set()) {
        throw std::logic_error("permissions::init_dev_mode called twice — bug in boot path");
    }
    dev_mode = dev;
}

bool is_dev_mode() {
    return dev_mode;
}

Result<> allow_anonymous() {
    if (is_dev_mode()) return {};
    return RpcError::Unauthenticated();
}

Result<> require_caller(Caller caller) {
    if (is_someone(caller)) return {};
    return allow_anonymous();
}

Result<Id> require_self_user_id(Caller caller, std::optional<Id> user_id) {
    if (!caller) {
        TRY(allow_anonymous());
        if (user_id) return *user_id;
        return invalid_field("user_id", "missing", "user_id required");
    }
    if (!user_id || user_id == caller) return *caller;
    return RpcError::PermissionDenied(
        fmt::format("user_id ({}) does not match authenticated identity ({})", *user_id, *caller));
}

Result<Id> require_self_user_id(const Params& params) {
    return require_self_user_id(someone(params.caller()), params.id("user_id"));
}

bool is_system_admin(Connection& db, Id user_id) {
    constexpr std::string_view sql = R"(
        SELECT 1 FROM group_members gm JOIN groups g ON gm.group_id = g.id
        WHERE gm.member_id = ?1 AND gm.member_type = 'user'
          AND g.name = 'admins' AND g.workspace_id IS NULL LIMIT 1)";
    return attempt([&] { return db.exists(sql, user_id); }).value_or(false);
}

Result<> require_admin(AppState& state, const Params& params) {
    if (const auto caller = params.caller()) {
        if (is_system_admin(*state.db.read(), *caller)) return {};
        return RpcError::PermissionDenied(fmt::format("user {} is not a system admin", *caller));
    }
    if (!is_dev_mode()) return RpcError::PermissionDenied("admin endpoints require authentication");
    log.debug("admin handler called without caller_id (auth_mode=dev)");
    return {};
}

}  // namespace vesk
