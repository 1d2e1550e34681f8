/*
 * Adds, removes and toggles a user's emoji reactions to messages. Each call builds a `Reaction`
 * from the parameters, takes the database lock, and changes the row in a transaction that
 * `commit_and_announce` ends. That function publishes the full list rather than the change, so a
 * listener can replace what it has without knowing the earlier state.
 */
#include "handlers/auth.hpp"
#include "handlers/message.hpp"
#include "handlers/message/records.hpp"
#include "handlers/publish.hpp"

namespace vesk {
namespace {

// `emoji` is a view, so the parameters it was read from must outlive the reaction.
struct Reaction {
    Id message_id;
    Id user_id;
    std::string_view emoji;

    Json json() const {
        return {{"message_id", message_id}, {"user_id", user_id}, {"emoji", emoji}};
    }
};

Result<Reaction> reaction_from(const Params& params) {
    const auto message_id = TRY(params.required_id("message_id"));
    const auto user_id = TRY(require_self_user_id(params));
    const auto emoji = TRY(params.required_text("emoji"));
    return Reaction{message_id, user_id, emoji};
}

/// The message, if it is live and the user can read it.
RpcResult load_reaction_target(Connection& db, const Reaction& reaction) {
    auto message = TRY(load_live_message(db, reaction.message_id));
    // Development mode skips the check of the channel's members, but the message must still be
    // live.
    if (!is_dev_mode()) TRY(require_message_reader(db, reaction.user_id, message));
    return message;
}

// Where the table already holds the same reaction under its uniqueness rule, the insert does
// nothing and the old row keeps its time.
void add(Connection& db, const Reaction& reaction) {
    auto record = reaction.json();
    record["created_at"] = utc_now_text();
    db.execute(
        "INSERT OR IGNORE INTO reactions (message_id, user_id, emoji, data) VALUES (?1, ?2, ?3, "
        "?4)",
        reaction.message_id, reaction.user_id, reaction.emoji, record);
}

/// Whether there was such a reaction.
bool remove(Connection& db, const Reaction& reaction) {
    return db.execute("DELETE FROM reactions WHERE message_id = ?1 AND user_id = ?2 AND emoji = ?3",
                      reaction.message_id, reaction.user_id, reaction.emoji) > 0;
}

/// Tells the message's channel its whole list of reactions.
void commit_and_announce(AppState& state, Connection& db, Transaction& tx, Id id,
                         const Json& message) {
    // Read after the change and before the commit, on the same connection, so the list includes
    // the change. When the last reaction is gone, `take` gives an empty array, which tells
    // listeners to show none.
    const auto reactions = attach_reactions(db, {id}).take(id);
    tx.commit();
    // Without a channel there is nobody to tell, but the change has been committed by now.
    if (const auto channel_id = id_at(message, "channel_id")) {
        fanout_publish(state, db, FanoutAudience::Channel{*channel_id},
                       FanoutEvent::MessageReacted(id, *channel_id, reactions));
    }
}

}  // namespace

// Reacting twice gives the same answer as reacting once, and the list is published both times.
RpcResult handle_message_react(AppState& state, const Params& params) {
    const auto reaction = TRY(reaction_from(params));
    const auto db = state.db.lock();
    const auto message = TRY(load_reaction_target(*db, reaction));

    Transaction tx{*db};
    add(*db, reaction);
    commit_and_announce(state, *db, tx, reaction.message_id, message);
    return reaction.json();
}

// One's own reaction can always be taken back: from a deleted message, or after leaving the
// channel.
RpcResult handle_message_unreact(AppState& state, const Params& params) {
    const auto reaction = TRY(reaction_from(params));
    const auto db = state.db.lock();
    // A message that cannot be found becomes a null record. It has no channel id, so the removal
    // is committed without an event.
    const auto message = peek_record(*db, Table::messages, reaction.message_id).value_or(Json());

    Transaction tx{*db};
    const bool removed = remove(*db, reaction);
    // If nothing was removed, the transaction ends without a commit, as there is nothing to keep.
    if (removed) commit_and_announce(state, *db, tx, reaction.message_id, message);
    return Json{{"removed", removed}};
}

RpcResult handle_message_toggle_react(AppState& state, const Params& params) {
    const auto reaction = TRY(reaction_from(params));
    const auto db = state.db.lock();
    const auto message = TRY(load_reaction_target(*db, reaction));

    Transaction tx{*db};
    // The delete itself tells which way to toggle, with no query beforehand. If the reaction
    // exists, it goes and the action is "removed"; the next call deletes nothing, so it adds the
    // row and answers "added".
    const bool removed = remove(*db, reaction);
    if (!removed) add(*db, reaction);
    commit_and_announce(state, *db, tx, reaction.message_id, message);

    auto result = reaction.json();
    result["action"] = removed ? "removed" : "added";
    return result;
}

}  // namespace vesk
