/*
 * Writes, loads and rewrites the channel message that stands for a huddle. A start posts it, and
 * the end of the huddle replaces its text with the duration and the number of people who joined.
 * The search index is updated after the message is stored, and a failure there is logged without
 * undoing the message.
 */
#include "handlers/huddle.hpp"
#include "handlers/message.hpp"

namespace vesk {
namespace {

// Whole minutes are cut off, not rounded: 59 seconds give "less than a minute" and 119 seconds
// give "1 minute". A start later than `now` also falls under "less than a minute".
std::string duration_text(std::string_view created_at, UtcTime now) {
    const auto start = parse_utc_text(created_at);
    if (!start) return "a moment";
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - *start).count();
    if (minutes < 1) return "less than a minute";
    return minutes == 1 ? "1 minute" : fmt::format("{} minutes", minutes);
}

}  // namespace

Id post_anchor(Connection& db, Id channel_id, Caller creator, std::string_view creator_name,
               const std::string& now) {
    const auto content = fmt::format("🎧 {} started a huddle", creator_name);
    // Without a creator the message is stored under user 0.
    const NewMessage anchor{
        .channel_id = channel_id,
        .user_id = creator.value_or(0),
        .content = content,
        .kind = "huddle_start",
    };
    const auto id = *id_at(insert_message(db, anchor, now), "id");
    if (const auto indexed = attempt([&] { index_message(db, id, content); }); !indexed) {
        huddle_log.warn(
            fmt::format("FTS index write for huddle anchor {} failed: {}", id, indexed.error()));
    }
    return id;
}

Json load_anchor_message(Connection& db, Id id) {
    // `json_extract` gives NULL both for a missing `deleted_at` and for a JSON null, so either
    // counts as not deleted.
    return parse_record(db.query_one<std::string>(
        "SELECT data FROM messages WHERE id = ?1 AND json_extract(data, '$.deleted_at') IS NULL",
        id));
}

void attach_huddle_anchor(Connection& db, Json& huddle) {
    const auto anchor_id = id_at(huddle, "thread_message_id");
    if (!anchor_id) return;
    // `attempt` turns the throw into a value, so a lost anchor costs a warning and the huddle is
    // still returned.
    if (auto anchor = attempt([&] { return load_anchor_message(db, *anchor_id); })) {
        huddle["anchor"] = *std::move(anchor);
    } else {
        huddle_log.warn(fmt::format("Huddle {} anchor {} could not be loaded: {}",
                                    id_at(huddle, "id").value_or(0), *anchor_id, anchor.error()));
    }
}

std::size_t joiner_count(const Json& huddle) {
    // A new huddle has no `joiner_ids` until somebody joins, hence the 0. The size counts
    // different users because a join appends an id just once.
    const auto& joiners = member(huddle, "joiner_ids");
    return joiners.is_array() ? joiners.size() : 0;
}

std::string ended_anchor_text(std::string_view created_at, std::size_t joiners, UtcTime now) {
    // Twelve minutes and three joiners give "🎧 Huddle ended · 12 minutes · 3 people"; nobody gives
    // "0 people".
    return fmt::format("🎧 Huddle ended · {} · {} {}", duration_text(created_at, now), joiners,
                       joiners == 1 ? "person" : "people");
}

void flip_anchor_to_ended(Connection& db, Id anchor_id, const Json& huddle) {
    // One reading of the clock serves the duration and `edited_at`. It also stands in for a
    // missing `created_at`, which then reads as less than a minute.
    const auto now = utc_now();
    const auto now_text = utc_text(now);
    const auto content = ended_anchor_text(text_at(huddle, "created_at").value_or(now_text),
                                           joiner_count(huddle), now);

    // The load goes by id without the `deleted_at` test of `load_anchor_message`, so a deleted
    // anchor is rewritten too.
    auto anchor = load_record(db, Table::messages, anchor_id);
    anchor["content"] = content;
    anchor["kind"] = "huddle_ended";
    anchor["edited_at"] = now_text;
    save_record(db, Table::messages, anchor_id, anchor);
    if (const auto indexed = attempt([&] { index_message(db, anchor_id, content); }); !indexed) {
        huddle_log.warn(fmt::format("FTS index update for huddle anchor {} failed: {}", anchor_id,
                                    indexed.error()));
    }
}

}  // namespace vesk
