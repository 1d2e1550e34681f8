#pragma once

#include "handlers/handler.hpp"

// Who is calling. What a caller may do is in permissions.hpp and membership.hpp.
namespace vesk {

namespace permissions {

/// Called once by start-up, before any request. A second call throws and changes nothing.
void init_dev_mode(bool dev);

}  // namespace permissions

bool is_dev_mode();

/// The caller 0 is nobody.
constexpr bool is_someone(Caller caller) {
    return caller.value_or(0) != 0;
}

/// The caller, for the methods that take the caller 0 for no caller, in what they store too.
constexpr Caller someone(Caller caller) {
    return is_someone(caller) ? caller : std::nullopt;
}

/// The answer to a request without a caller: only dev mode lets it pass.
Result<> allow_anonymous();

/// Passes any signed-in user.
Result<> require_caller(Caller caller);

/// The user whom a per-user method acts on: the caller, or in dev mode the `user_id` sent instead.
Result<Id> require_self_user_id(Caller caller, std::optional<Id> user_id);
/// The same, for a method that takes the caller 0 for no caller.
Result<Id> require_self_user_id(const Params& params);

/// Whether the user is a direct member of the global group "admins". Rights play no part.
bool is_system_admin(Connection& db, Id user_id);

/// Passes system administrators. Takes the database lock.
Result<> require_admin(AppState& state, const Params& params);

}  // namespace vesk
