/*
 * Delivers events to the users they concern. An audience is resolved to user ids at the moment of
 * publishing and sent with the event through the state's fanout channel.
 */
#include "handlers/publish.hpp"

#include <cassert>

#include "handlers/membership.hpp"

namespace vesk {
namespace {

constexpr LogTarget log{"vesk_palisk_server::fanout"};

struct RecipientsOf {
    std::vector<Id> operator()(FanoutAudience::User user) const { return {user.id}; }
    std::vector<Id> operator()(const FanoutAudience::Users& users) const { return users.ids; }
    std::vector<Id> operator()(FanoutAudience::Channel channel) const {
        return channel_member_ids(db, channel.id);
    }

    Connection& db;
};

}  // namespace

void fanout_publish(AppState& state, Connection& db, const FanoutAudience::Any& audience,
                    const FanoutEvent& event) {
    // An event sent inside a transaction could announce a change that is then rolled back.
    assert(!db.in_transaction());
    const auto recipients = attempt([&] { return std::visit(RecipientsOf{db}, audience); });
    if (!recipients) {
        // The change is already committed, so a failed lookup is logged and not passed on to the
        // caller.
        log.error("fanout audience resolution failed; dropping event",
                  {{"error", recipients.error()}});
    } else if (!recipients->empty() && state.fanout_tx.has_receivers()) {
        state.fanout_tx.send({*recipients, event});
    }
}

std::vector<Id> workspace_peer_ids(Connection& db, Id user_id) {
    // DISTINCT, because a peer who shares two workspaces with the user would otherwise appear
    // twice. Rows whose user id is not stored as an integer are left out.
    constexpr std::string_view sql = R"(
        SELECT DISTINCT other.user_id FROM workspace_members AS me
        JOIN workspace_members AS other ON other.workspace_id = me.workspace_id
        WHERE me.user_id = ?1 AND typeof(other.user_id) = 'integer')";
    return db.query<Id>(sql, user_id);
}

}  // namespace vesk
