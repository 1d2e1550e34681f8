/*
 * Creates, reads, lists, updates, archives and deletes channels, each kept as a JSON record in the
 * data column of its row. The handlers that write take the database lock, check the caller's right
 * before opening a transaction, and commit the change together with its activity entry. Creating a
 * direct message and updating a channel also publish an event, after the commit and with the lock
 * still held. The reads use a read connection and pass records through the view checks of
 * access.hpp before returning them.
 */
#include "api/param_types.hpp"
#include "handlers/activity.hpp"
#include "handlers/channel.hpp"
#include "handlers/channel/access.hpp"
#include "handlers/membership.hpp"
#include "handlers/permissions.hpp"
#include "handlers/publish.hpp"

namespace vesk {
namespace {

/// Only ordinary channels are named by slugs.
Result<> require_fitting_name(std::string_view kind, std::string_view name) {
    if (kind != "channel") return {};
    const auto checked = validate_channel_name(name);
    if (checked) return {};
    return invalid_field("name", "invalid_slug", field_error(checked.error(), "channel_name"));
}

/// Any member of the workspace may start a direct message; other kinds take a right.
Result<> require_may_create(Connection& db, Caller caller, std::string_view kind, Id workspace_id) {
    if (!is_direct_kind(kind)) {
        return require_permission(db, caller, "channel.create", workspace_id);
    }
    // An absent caller is settled by allow_anonymous alone. Returning here also keeps the *caller
    // below from dereferencing an empty optional.
    if (!caller) return allow_anonymous();

    const auto is_member = attempt([&] { return is_workspace_member(db, workspace_id, *caller); });
    // A failed lookup is reported as an internal error and not as a denial, so a database fault is
    // not mistaken for a missing membership.
    if (!is_member) {
        return RpcError::Internal("workspace membership lookup failed: " + is_member.error());
    }
    if (*is_member) return {};
    return RpcError::PermissionDenied(
        fmt::format("caller '{}' is not a member of workspace {}", *caller, workspace_id));
}

// Without member_of, ?2 is NULL and the first half of the OR lets every channel of the workspace
// through; with an id, only channels holding a membership row for that user remain. The id breaks
// ties between equal timestamps, which keeps the order stable. Archived and private channels are
// still among the rows, so the caller has to filter them.
std::vector<std::string> channel_rows(Connection& db, Id workspace_id,
                                      std::optional<Id> member_of) {
    constexpr std::string_view sql = R"(
        SELECT data FROM channels c WHERE workspace_id = ?1
          AND (?2 IS NULL OR EXISTS (
                  SELECT 1 FROM channel_members WHERE channel_id = c.id AND user_id = ?2))
        ORDER BY created_at, id)";
    return db.query<std::string>(sql, workspace_id, member_of);
}

}  // namespace

// The row goes in with empty data because the record must contain the id that the insert yields.
// The returned JSON is not stored yet: the caller has to save it within the same transaction, or a
// row with empty data would remain.
Json reserve_channel(Connection& db, const ChannelCreate& input, Caller creator,
                     const std::string& now) {
    const auto id =
        db.insert("INSERT INTO channels (workspace_id, data, created_at) VALUES (?1, '', ?2)",
                  input.workspace_id, now);
    return {
        {"id", id},
        {"workspace_id", input.workspace_id},
        {"name", input.name},
        {"description", input.description.value_or("")},
        {"kind", input.kind.value_or("channel")},
        {"is_private", input.is_private.value_or(false)},
        {"created_by", creator},
        {"created_at", now},
        {"updated_at", now},
        {"archived_at", nullptr},
    };
}

RpcResult handle_channel_create(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<ChannelCreate>(params));
    const auto kind = input.kind.value_or("channel");
    TRY(require_fitting_name(kind, input.name));
    const auto caller = someone(input.caller_id);
    // The request's created_by counts only when there is no caller: with caller 7 and created_by 9
    // the creator is 7. The permission check and the activity entry use caller, not this value.
    const auto creator = caller ? caller : input.created_by;

    const auto db = state.db.lock();
    TRY(require_may_create(*db, caller, kind, input.workspace_id));

    // One timestamp serves the row, the record and each joined_at, so they agree exactly.
    const auto now = utc_now_text();
    Transaction tx{*db};
    auto channel = reserve_channel(*db, input, creator, now);
    const auto id = save_new_record(*db, Table::channels, channel);
    const auto add = [&](Caller user, std::string_view role) {
        if (is_someone(user)) {
            insert_channel_member(*db, channel_member_record(id, *user, role, now));
        }
    };
    // The creator must go in first. insert_channel_member ignores a membership that already
    // exists, so a peer list that repeats somebody changes nothing: creator 5 with peers 5, 8 and
    // 8 ends as 5 "admin" and 8 "member".
    add(creator, "admin");
    if (kind == "dm" && input.peer_ids) {
        for (const auto peer : *input.peer_ids) add(peer, "member");
    }
    log_activity(*db, input.workspace_id, caller, "channel.create",
                 {{"id", id}, {"kind", kind}, {"name", input.name}});
    tx.commit();

    // Published after the commit, so that nobody hears of a channel that could still be rolled
    // back. Other kinds, "group_dm" among them, send no event from here.
    if (kind == "dm") {
        fanout_publish(state, *db, FanoutAudience::Channel{id}, FanoutEvent::ChannelAdded(channel));
    }
    return channel;
}

RpcResult handle_channel_get(AppState& state, const Params& params) {
    const auto id = TRY(params.required_id("id"));
    const auto caller = params.lenient_caller();
    TRY(require_caller(caller));

    const auto db = state.db.read();
    auto channel = load_record(*db, Table::channels, id);
    // The check reads the record, so loading comes first, but nothing of the record is returned
    // unless the check passes.
    TRY(require_channel_view(*db, caller, id, channel));
    return channel;
}

RpcResult handle_channel_list(AppState& state, const Params& params) {
    const auto workspace_id = TRY(params.required_id("workspace_id"));
    const auto caller = params.lenient_caller();
    TRY(require_caller(caller));

    const auto db = state.db.read();
    const auto rows = channel_rows(*db, workspace_id, params.lenient_id("member_of"));
    auto visible = Json::array();
    for (auto& channel : parse_live_rows(rows, "archived_at")) {
        // False drops just this channel, while an error ends the whole request through TRY. A
        // fault therefore does not pass for a shorter list.
        if (!TRY(can_view_channel(*db, caller, channel))) continue;
        // The member ids are added to the reply only and are not saved in the record. A record
        // without an id is listed without them.
        if (const auto id = id_at(channel, "id"); id && is_direct_kind(kind_of(channel))) {
            channel["members"] = channel_member_ids(*db, *id);
        }
        visible.push_back(std::move(channel));
    }
    return visible;
}

RpcResult handle_channel_update(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<ChannelUpdate>(params));
    const auto caller = someone(input.caller_id);

    const auto db = state.db.lock();
    auto channel = load_record(*db, Table::channels, input.id);
    const auto workspace = workspace_id_of(channel);
    // The stored kind decides whether the slug rule applies, so the channel has to be loaded
    // before a new name can be checked.
    if (input.name) TRY(require_fitting_name(kind_of(channel), *input.name));
    TRY(require_permission(*db, caller, "channel.update", workspace));

    RecordEdit edit(channel);
    edit.set("name", input.name);
    edit.set("description", input.description);
    // Assigned directly and not through edit, so the activity entry's list of changes holds only
    // what the request asked for.
    channel["updated_at"] = utc_now_text();
    Transaction tx{*db};
    save_record(*db, Table::channels, input.id, channel);
    log_activity(*db, workspace, caller, "channel.update",
                 {{"id", input.id}, {"changed", edit.changed()}});
    tx.commit();

    fanout_publish(state, *db, FanoutAudience::Channel{input.id},
                   FanoutEvent::ChannelUpdated(channel));
    return channel;
}

RpcResult handle_channel_archive(AppState& state, const Params& params) {
    const auto id = TRY(params.required_id("id"));
    const auto caller = someone(params.lenient_caller());

    const auto db = state.db.lock();
    auto channel = load_record(*db, Table::channels, id);
    const auto workspace = workspace_id_of(channel);
    TRY(require_permission(*db, caller, "channel.archive", workspace));

    // The right-hand assignment runs first, so both fields get the same timestamp. The row stays
    // and can be loaded by id; the list handler uses archived_at to tell live records from
    // archived ones.
    channel["archived_at"] = channel["updated_at"] = utc_now_text();
    Transaction tx{*db};
    save_record(*db, Table::channels, id, channel);
    log_activity(*db, workspace, caller, "channel.archive", {{"id", id}});
    tx.commit();
    return channel;
}

RpcResult handle_channel_delete(AppState& state, const Params& params) {
    const auto id = TRY(params.required_id("id"));
    const auto caller = someone(params.lenient_caller());

    const auto db = state.db.lock();
    // Read before the deletion, because the permission check and the activity entry need the
    // workspace and the record will be gone by then.
    const auto workspace = workspace_id_of(load_record(*db, Table::channels, id));
    TRY(require_permission(*db, caller, "channel.delete", workspace));

    Transaction tx{*db};
    const bool deleted = delete_record(*db, Table::channels, id);
    if (deleted) log_activity(*db, workspace, caller, "channel.delete", {{"id", id}});
    tx.commit();
    return Json{{"deleted", deleted}};
}

}  // namespace vesk
