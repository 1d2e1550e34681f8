/*
 * Finds the huddles running in a channel and tells who is in them. The query for running huddles
 * serves both the listing and the start of a huddle, which takes its first row. Both handlers
 * check channel membership before returning anything. Trouble with a single participant record or
 * count is contained, so the rest of the answer still goes out.
 */
#include "handlers/huddle/lookup.hpp"

#include "handlers/huddle.hpp"
#include "handlers/membership.hpp"
#include "handlers/room.hpp"

namespace vesk {
namespace {

/// The participant with the user's name where there is one; absent when its own record is broken.
std::optional<Json> participant_entry(Id room_id, std::string_view data,
                                      const std::optional<std::string>& user_data) {
    auto participant = parse_json(data);
    if (!participant) {
        huddle_log.warn(fmt::format("Skipping malformed room_participants row for room {}: {}",
                                    room_id, participant.error()));
        return std::nullopt;
    }
    // A missing user row or broken user data keeps the participant without `user_name`, while a
    // readable user without a name gets "Unknown".
    if (user_data) {
        if (const auto user = parse_json(*user_data)) {
            (*participant)["user_name"] = member_or(*user, "name", "Unknown");
        } else {
            huddle_log.warn(fmt::format("Malformed users.data for participant in room {}: {}",
                                        room_id, user.error()));
        }
    }
    return std::make_optional(*std::move(participant));
}

}  // namespace

std::vector<std::string> running_huddle_rows(Connection& db, Id channel_id) {
    // `json_valid` is there because `json_extract` raises an error on malformed JSON, and one
    // broken room would fail the whole query. `IS NULL` accepts an absent `ended_at` as well as a
    // null one.
    constexpr std::string_view sql = R"(
        SELECT data FROM rooms
        WHERE json_valid(data) AND json_extract(data, '$.channel_id') = ?1
          AND json_extract(data, '$.kind') = 'huddle' AND json_extract(data, '$.ended_at') IS NULL
        ORDER BY id DESC)";
    return db.query<std::string>(sql, channel_id);
}

// Works on a record already loaded, so callers settle first whether the room exists. It keeps the
// huddle methods from acting on another kind of room.
Result<> require_huddle(Id id, const Json& room) {
    if (is_huddle(room)) return {};
    return RpcError::InvalidRequest(fmt::format("Room {} is not a huddle", id));
}

RpcResult handle_huddle_list(AppState& state, const Params& params) {
    const auto channel_id = TRY(require_int_param(params, "channel_id"));
    const auto db = state.db.read();
    TRY(require_channel_member(*db, params.lenient_caller(), channel_id));

    auto huddles = parse_records(running_huddle_rows(*db, channel_id));
    for (auto& huddle : huddles) {
        const auto id = id_at(huddle, "id").value_or(0);
        // The count is taken from the participant rows at each request, not from the room record.
        // A failed count reads as 0 and the huddle stays listed.
        huddle["participant_count"] =
            attempt([&] { return count_participants(*db, id); }).value_or(0);
    }
    return huddles;
}

RpcResult handle_huddle_participants(AppState& state, const Params& params) {
    const auto id = TRY(require_int_param(params, "room_id"));
    const auto db = state.db.read();
    // The request names just the room, so the channel to test membership against comes from the
    // stored record. Without it the call is refused, as there is nothing to check the caller
    // against.
    const auto channel_id = id_at(load_record(*db, Table::rooms, id), "channel_id");
    if (!channel_id) {
        return RpcError::Internal(
            fmt::format("Huddle room {} has no channel_id — cannot verify membership", id));
    }
    TRY(require_channel_member(*db, params.lenient_caller(), *channel_id));

    auto participants = Json::array();
    // The left join keeps participants whose user row is gone; their `user_data` is then empty,
    // which is why it is read as an optional.
    constexpr std::string_view sql = R"(
        SELECT rp.data, u.data FROM room_participants rp
        LEFT JOIN users u ON u.id = rp.user_id WHERE rp.room_id = ?1)";
    for (const auto& [data, user_data] :
         db->query<std::string, std::optional<std::string>>(sql, id)) {
        if (auto entry = participant_entry(id, data, user_data)) {
            participants.push_back(*std::move(entry));
        }
    }
    return participants;
}

}  // namespace vesk
