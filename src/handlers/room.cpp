/*
 * Keeps rooms, each a row whose JSON record holds its status and times, with the people in it as
 * rows of room_participants. The handlers that change a room take the database lock, load the
 * record, do their checks and only then open a transaction, so a refused call writes nothing. A
 * join makes the status "active", the last leave makes it "idle", and an end makes it "ended".
 * Whether a room has ended is read from ended_at, not from the status.
 */
#include "handlers/room.hpp"

#include "handlers/activity.hpp"
#include "handlers/membership.hpp"
#include "handlers/permissions.hpp"

namespace vesk {
namespace {

RpcResult load_room(Connection& db, Id id) {
    if (auto room = find_record(db, Table::rooms, id)) return *std::move(room);
    return RpcError::NotFound(fmt::format("Room {} not found", id));
}

// Changes the caller's record in place and saves all of it, so other edits already made to room
// are saved in the same step. end_room relies on this for ended_at.
void set_status(Connection& db, Id id, Json& room, std::string_view status) {
    room["status"] = status;
    save_record(db, Table::rooms, id, room);
}

}  // namespace

// The record holds its own id, which is known only after the insert. The row therefore starts with
// empty data, and handle_room_create fills it with save_record before the commit.
Id reserve_room(Connection& db, Id workspace_id, const std::string& now) {
    return db.insert("INSERT INTO rooms (workspace_id, data, created_at) VALUES (?1, '', ?2)",
                     workspace_id, now);
}

bool is_huddle(const Json& room) {
    return text_at(room, "kind") == "huddle";
}

// A missing ended_at and an empty one both mean that the room is still open.
bool has_ended(const Json& room) {
    return !text_at(room, "ended_at").value_or("").empty();
}

// Opens no transaction and leaves the participants alone. handle_room_end deletes them itself and
// wraps both steps in one transaction.
void end_room(Connection& db, Id id, Json& room) {
    room["ended_at"] = utc_now_text();
    set_status(db, id, room, "ended");
}

Result<Id> huddle_channel(Id id, const Json& room) {
    if (const auto channel_id = id_at(room, "channel_id")) return *channel_id;
    return RpcError::Internal(fmt::format("Huddle room {} blob has no channel_id", id));
}

Json participant_record(Id room_id, Id user_id) {
    return {{"room_id", room_id}, {"user_id", user_id}, {"joined_at", utc_now_text()}};
}

void remove_participant(Connection& db, Id room_id, Id user_id) {
    db.execute("DELETE FROM room_participants WHERE room_id = ?1 AND user_id = ?2", room_id,
               user_id);
}

std::int64_t count_participants(Connection& db, Id room_id) {
    return db.query_one<std::int64_t>("SELECT COUNT(*) FROM room_participants WHERE room_id = ?1",
                                      room_id);
}

// The participant test comes before huddle_channel, so a participant can leave even a huddle whose
// record has no channel_id. For anyone else that record is an internal error.
Result<> require_may_leave_huddle(Connection& db, Id id, const Json& room, Id user_id) {
    if (db.exists("SELECT 1 FROM room_participants WHERE room_id = ?1 AND user_id = ?2", id,
                  user_id)) {
        return {};
    }
    const auto channel_id = TRY(huddle_channel(id, room));
    return require_channel_member(db, user_id, channel_id);
}

// The permission is checked before the name is read, so a caller without the right gets the
// permission error even when the name is missing too.
RpcResult handle_room_create(AppState& state, const Params& params) {
    const auto workspace_id = TRY(require_int_param(params, "workspace_id"));
    const auto caller = someone(params.lenient_caller());
    const auto db = state.db.lock();
    TRY(require_permission(*db, caller, "room.create", workspace_id));
    const auto name = TRY(require_text_param(params, "name"));
    const auto channel_id = params.lenient_id("channel_id");

    // One timestamp serves both the created_at column and the record, so the two agree.
    const auto now = utc_now_text();
    Transaction tx{*db};
    const auto id = reserve_room(*db, workspace_id, now);
    // The caller, when there is one, is the creator. The created_by parameter counts only in a
    // call without a caller. handle_room_end later compares this field with its caller.
    Json room = {
        {"id", id},
        {"workspace_id", workspace_id},
        {"channel_id", channel_id},
        {"name", name},
        {"status", "idle"},
        {"created_by", caller ? caller : params.lenient_id("created_by")},
        {"created_at", now},
        {"ended_at", nullptr},
    };
    save_record(*db, Table::rooms, id, room);
    log_activity(*db, workspace_id, caller, "room.create",
                 {{"channel_id", channel_id}, {"id", id}, {"name", name}});
    tx.commit();
    return room;
}

RpcResult handle_room_get(AppState& state, const Params& params) {
    const auto id = TRY(require_int_param(params, "id"));
    const auto db = state.db.read();
    auto room = TRY(load_room(*db, id));
    TRY(require_workspace_member(*db, params.lenient_caller(), workspace_id_of(room).value_or(0)));
    // A huddle is shown to its channel's members only, as the huddle methods show it.
    const auto channel_id = id_at(room, "channel_id");
    if (!is_dev_mode() && is_huddle(room) && channel_id) {
        TRY(require_channel_member(*db, params.lenient_caller(), *channel_id));
    }
    return room;
}

// Ended rooms are refused before anything is written. Without that test, set_status would turn an
// "ended" room back to "active" while its ended_at stayed set.
RpcResult handle_room_join(AppState& state, const Params& params) {
    const auto id = TRY(require_int_param(params, "room_id"));
    const auto user_id = TRY(require_self_user_id(params));
    const auto db = state.db.lock();
    auto room = TRY(load_room(*db, id));
    if (has_ended(room)) return RpcError::Conflict(fmt::format("Room {} has ended", id));
    if (!is_dev_mode() && is_huddle(room)) {
        const auto channel_id = TRY(huddle_channel(id, room));
        TRY(require_channel_member(*db, user_id, channel_id));
    }

    Transaction tx{*db};
    // Joining twice is harmless: OR IGNORE keeps the first row, and with it the first joined_at.
    db->execute(
        "INSERT OR IGNORE INTO room_participants (room_id, user_id, data) VALUES (?1, ?2, ?3)", id,
        user_id, participant_record(id, user_id));
    set_status(*db, id, room, "active");
    tx.commit();
    return Json{{"joined", true}, {"room_id", id}, {"user_id", user_id}};
}

// Leaving a room that the user never joined still answers left: true, because the delete then
// simply matches no row.
RpcResult handle_room_leave(AppState& state, const Params& params) {
    const auto id = TRY(require_int_param(params, "room_id"));
    const auto user_id = TRY(require_self_user_id(params));
    const auto db = state.db.lock();
    auto room = TRY(load_room(*db, id));
    if (!is_dev_mode() && is_huddle(room)) TRY(require_may_leave_huddle(*db, id, room, user_id));

    Transaction tx{*db};
    remove_participant(*db, id, user_id);
    // The count must follow the delete. With two participants, the first leave counts 1 and the
    // status stays; the second counts 0 and the room becomes "idle". An ended room keeps its
    // "ended" status.
    if (count_participants(*db, id) == 0 && !has_ended(room)) set_status(*db, id, room, "idle");
    tx.commit();
    return Json{{"left", true}};
}

RpcResult handle_room_end(AppState& state, const Params& params) {
    // When both parameters are given, room_id wins over id.
    const auto id = params.id("room_id") ? params.id("room_id") : params.id("id");
    if (!id) return invalid_field("room_id", "missing", "room_id (or id) is required");
    const auto caller = someone(params.lenient_caller());

    const auto db = state.db.lock();
    auto room = TRY(load_room(*db, *id));
    const auto workspace = workspace_id_of(room);
    // The creator may end the room without the room.end permission. The test for a caller matters:
    // a call without one must not match a record that has no created_by.
    const bool is_creator = caller && lenient_id_at(room, "created_by") == caller;
    if (!is_creator) TRY(require_permission(*db, caller, "room.end", workspace));

    Transaction tx{*db};
    db->execute("DELETE FROM room_participants WHERE room_id = ?1", id);
    // Must run before the log entry below, which reads the new ended_at out of room.
    end_room(*db, *id, room);
    log_activity(*db, workspace, caller, "room.end", {{"ended_at", room["ended_at"]}, {"id", id}});
    tx.commit();
    return Json{{"ended", true}};
}

}  // namespace vesk
