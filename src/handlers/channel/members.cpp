/*
 * Adds, removes and lists the members of a channel, and finds the direct message that two users
 * share. Adding and removing hold the database lock from the permission check to the last event,
 * and publish only after the membership change and its activity entry are committed. The functions
 * that build and insert a membership are shared with channel creation, so both paths store the
 * same shape of record.
 */
#include "handlers/activity.hpp"
#include "handlers/channel.hpp"
#include "handlers/channel/access.hpp"
#include "handlers/permissions.hpp"
#include "handlers/publish.hpp"

namespace vesk {
namespace {

/// Passes the channel's own admins, and whoever has the right to update it.
Result<> require_member_manager(Connection& db, Id caller, Id channel_id, const Json& channel) {
    const auto own_row = attempt([&] {
        return db.query_one<std::string>(
            "SELECT data FROM channel_members WHERE channel_id = ?1 AND user_id = ?2", channel_id,
            caller);
    });
    // Having no row, failing to read it and holding another role all end the same way: none is an
    // error, and the decision passes to the workspace right below.
    if (own_row && member(parse_record_or_empty(*own_row), "role") == "admin") return {};
    return require_permission(db, caller, "channel.update", workspace_id_of(channel));
}

Result<> require_may_add(Connection& db, Caller caller, Id channel_id, Id user_id,
                         std::string_view role) {
    // The early return is what makes *caller valid at the end of the function.
    if (!caller) return allow_anonymous();

    const auto channel = load_record(db, Table::channels, channel_id);
    // Tested before channel access, so that no right can override it: caller 4 adding user 4 to a
    // "dm" channel is refused even if 4 may update channels.
    if (const auto kind = kind_of(channel);
        user_id == caller && (kind == "dm" || kind == "group")) {
        return RpcError::PermissionDenied(fmt::format(
            "Cannot self-add to {} channel {}: user_id matches caller_id", kind, channel_id));
    }
    TRY(require_channel_access(db, caller, channel_id, channel));
    // Access to the channel is enough to add somebody as "member". Any other role, whatever its
    // text, also needs the right to manage members, so an ordinary member cannot hand out "admin".
    if (role == "member") return {};
    return require_member_manager(db, *caller, channel_id, channel);
}

/// Leaving needs no right.
Result<> require_may_remove(Connection& db, Caller caller, Id channel_id, Id user_id) {
    if (!caller) return allow_anonymous();
    if (caller == user_id) return {};
    // The record is loaded only when removing somebody else, since the manager check needs its
    // workspace.
    return require_member_manager(db, *caller, channel_id,
                                  load_record(db, Table::channels, channel_id));
}

// The stored data is only a base. Both ids are overwritten from the row's columns, so the columns
// win over a record that disagrees, and unreadable data still gives an entry with its ids. The
// user_name key is left out when the user's record has no name.
Json channel_member_json(Id channel_id, Id user_id, std::string_view data,
                         std::string_view user_data) {
    auto entry = parse_record_or_empty(data);
    entry["channel_id"] = channel_id;
    entry["user_id"] = user_id;
    const auto user = parse_record_or_empty(user_data);
    if (const auto name = text_at(user, "name")) entry["user_name"] = *name;
    return entry;
}

}  // namespace

// The time is passed in rather than taken here, so that a new channel and its first members can
// share one timestamp.
Json channel_member_record(Id channel_id, Id user_id, std::string_view role,
                           const std::string& now) {
    return {
        {"channel_id", channel_id}, {"user_id", user_id}, {"role", role},
        {"muted", false},           {"joined_at", now},
    };
}

// Returns whether a row was added. An existing membership stays as it is, with its old role and
// joined_at, and counts as zero changed rows. This relies on the table holding one row for each
// pair of channel and user.
bool insert_channel_member(Connection& db, const Json& membership) {
    return db.execute(
               "INSERT OR IGNORE INTO channel_members (channel_id, user_id, data) VALUES (?1, ?2, "
               "?3)",
               id_at(membership, "channel_id"), id_at(membership, "user_id"), membership) > 0;
}

RpcResult handle_channel_member_add(AppState& state, const Params& params) {
    const auto channel_id = TRY(params.required_id("channel_id"));
    const auto user_id = TRY(params.required_id("user_id"));
    // The default is applied before the check, so a request without a role is judged, stored and
    // logged as "member".
    const auto role = params.text("role").value_or("member");
    const auto caller = someone(params.lenient_caller());

    const auto db = state.db.lock();
    TRY(require_may_add(*db, caller, channel_id, user_id, role));

    auto membership = channel_member_record(channel_id, user_id, role, utc_now_text());
    Transaction tx{*db};
    const bool is_new = insert_channel_member(*db, membership);
    log_activity(*db, activity_workspace(*db, Table::channels, channel_id), caller,
                 "channel.member.add",
                 {{"channel_id", channel_id}, {"role", role}, {"user_id", user_id}});
    tx.commit();

    // Only a new row is announced, so adding somebody twice does not send the channel again. The
    // event goes to the added user alone. If the channel's record cannot be found, the event is
    // skipped and the membership stands.
    if (const auto channel = peek_record(*db, Table::channels, channel_id); channel && is_new) {
        fanout_publish(state, *db, FanoutAudience::User{user_id},
                       FanoutEvent::ChannelAdded(*channel));
    }
    return membership;
}

RpcResult handle_channel_member_remove(AppState& state, const Params& params) {
    const auto channel_id = TRY(params.required_id("channel_id"));
    const auto user_id = TRY(params.required_id("user_id"));
    const auto caller = someone(params.lenient_caller());

    const auto db = state.db.lock();
    TRY(require_may_remove(*db, caller, channel_id, user_id));

    Transaction tx{*db};
    const auto removed = db->execute(
        "DELETE FROM channel_members WHERE channel_id = ?1 AND user_id = ?2", channel_id, user_id);
    // Nothing was deleted, so this leaves before the activity entry, the commit and both events.
    if (removed == 0) return Json{{"removed", false}};
    log_activity(*db, activity_workspace(*db, Table::channels, channel_id), caller,
                 "channel.member.remove", {{"channel_id", channel_id}, {"user_id", user_id}});
    tx.commit();

    // The membership row is already gone at this point, so the removed user is addressed directly.
    // The second event tells the channel's audience who left.
    fanout_publish(state, *db, FanoutAudience::User{user_id},
                   FanoutEvent::ChannelRemoved(channel_id));
    fanout_publish(state, *db, FanoutAudience::Channel{channel_id},
                   FanoutEvent::ChannelMemberLeft(channel_id, user_id));
    return Json{{"removed", true}};
}

RpcResult handle_channel_member_list(AppState& state, const Params& params) {
    const auto channel_id = TRY(params.required_id("channel_id"));
    const auto caller = someone(params.lenient_caller());
    TRY(require_caller(caller));

    const auto db = state.db.read();
    // The channel's record is loaded only for the view check, and only when there is a caller to
    // check.
    if (caller) {
        TRY(require_channel_view(*db, caller, channel_id,
                                 load_record(*db, Table::channels, channel_id)));
    }

    auto entries = Json::array();
    // The inner join leaves out memberships whose user row no longer exists. There is no ORDER BY,
    // so callers must not count on the order of the entries.
    constexpr std::string_view sql = R"(
        SELECT cm.user_id, cm.data, u.data FROM channel_members cm
        JOIN users u ON u.id = cm.user_id WHERE cm.channel_id = ?1)";
    for (const auto& [user_id, data, user_data] :
         db->query<Id, std::string, std::string>(sql, channel_id)) {
        entries.push_back(channel_member_json(channel_id, user_id, data, user_data));
    }
    return entries;
}

RpcResult handle_channel_find_dm(AppState& state, const Params& params) {
    const auto user_a = TRY(params.required_id("user_a"));
    const auto user_b = TRY(params.required_id("user_b"));
    const auto caller = params.lenient_caller();
    TRY(require_caller(caller));

    const auto db = state.db.read();
    // Each IN keeps the channels of one user, so both together keep those that the two share. The
    // json_valid test stands before json_extract because json_extract raises an error on malformed
    // text, and an empty string is malformed JSON.
    constexpr std::string_view sql = R"(
        SELECT data FROM channels
        WHERE id IN (SELECT channel_id FROM channel_members WHERE user_id = ?1)
          AND id IN (SELECT channel_id FROM channel_members WHERE user_id = ?2)
          AND json_valid(data) AND json_extract(data, '$.kind') = 'dm' LIMIT 1)";
    const auto found = attempt([&] { return db->query_one<std::string>(sql, user_a, user_b); });
    // A failed query, no shared channel and a channel the caller may not view all give the same
    // null reply, so the answer does not reveal that a hidden conversation exists. Only a fault in
    // the view check itself is returned as an error.
    if (!found) return Json();
    auto channel = parse_record(*found);
    if (!TRY(can_view_channel(*db, caller, channel))) return Json();
    return channel;
}

}  // namespace vesk
