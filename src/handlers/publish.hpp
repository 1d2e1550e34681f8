#pragma once

#include <variant>

#include "handlers/handler.hpp"

namespace vesk {

/// Who receives an event.
struct FanoutAudience {
    struct User {
        Id id;
    };
    struct Users {
        std::vector<Id> ids;
    };
    /// The channel's members at the moment of publication.
    struct Channel {
        Id id;
    };

    using Any = std::variant<User, Users, Channel>;
};

/// Announces a change that has been committed. Call it before releasing the database lock: that is
/// what puts events in the order of their changes. An event with no audience is dropped.
void fanout_publish(AppState& state, Connection& db, const FanoutAudience::Any& audience,
                    const FanoutEvent& event);

/// Everyone who shares a workspace with the user, the user included.
std::vector<Id> workspace_peer_ids(Connection& db, Id user_id);

}  // namespace vesk
