#pragma once

#include "app/app_state.hpp"

namespace vesk {

/// Fills a database without users with four of them, a workspace and a channel: all or nothing.
void seed_dev_users(AppState& state);

/// Makes sure that vesk_proxy has a baseline administrator role and group. Failures are only
/// logged.
void seed_dev_rbac();

}  // namespace vesk
