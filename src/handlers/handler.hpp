#pragma once

#include "api/params.hpp"
#include "app/app_state.hpp"
#include "core/src/error.hpp"
#include "core/src/log.hpp"
#include "core/src/time.hpp"
#include "db/records.hpp"

// What every handler module builds on.
namespace vesk {

/// Answers one method. It returns a refusal and throws a fault; the dispatcher reports the fault.
using Handler = RpcResult (*)(AppState& state, const Params& params);

}  // namespace vesk
