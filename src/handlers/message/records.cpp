/*
 * Writes message records and reads them back with what belongs to them. Single messages go through
 * `load_message` and `load_live_message`, which turn absence into an error. Lists go through
 * `MessagePage`: its constructor does all the queries, and `into_messages` then parses the texts
 * and joins reactions and attachments to them by message id.
 */
#include "handlers/message/records.hpp"

#include "handlers/membership.hpp"
#include "handlers/message.hpp"

namespace vesk {
namespace {

// Only a string counts as a time of deletion. The null that `insert_message` writes means live,
// and so does an absent field.
bool is_deleted(const Json& message) {
    return member(message, "deleted_at").is_string();
}

}  // namespace

// Takes two writes, because the record contains the id and SQLite assigns that only on insert. The
// transaction keeps others from seeing the row before `save_record` has filled it.
Json insert_message(Connection& db, const NewMessage& message, const std::string& now) {
    constexpr std::string_view sql = R"(
        INSERT INTO messages (channel_id, thread_id, user_id, created_at, data)
        VALUES (?1, ?2, ?3, ?4, ''))";
    const auto id = db.insert(sql, message.channel_id, message.thread_id, message.user_id, now);
    Json record = {
        {"id", id},
        {"channel_id", message.channel_id},
        {"thread_id", message.thread_id},
        {"user_id", message.user_id},
        {"content", message.content},
        {"edited_at", nullptr},
        {"deleted_at", nullptr},
        {"created_at", now},
        {"updated_at", now},
    };
    // Other records have no such key at all, rather than a null.
    if (message.kind) record["kind"] = *message.kind;
    save_record(db, Table::messages, id, record);
    return record;
}

// The message's id is the rowid, so the same call serves a new message and an edited one, whose
// old entry is replaced.
void index_message(Connection& db, Id id, std::string_view content) {
    db.execute("INSERT OR REPLACE INTO messages_fts(rowid, content) VALUES (?1, ?2)", id, content);
}

std::int64_t page_limit(const Params& params) {
    return params.integer("limit").value_or(50);
}

RpcResult load_message(Connection& db, Id id) {
    if (auto message = find_record(db, Table::messages, id)) return *std::move(message);
    return RpcError::NotFound(fmt::format("Message {} not found", id));
}

RpcResult load_live_message(Connection& db, Id id) {
    auto message = TRY(load_message(db, id));
    if (is_deleted(message)) {
        return RpcError::NotFound(fmt::format("Message {} has been deleted", id));
    }
    return message;
}

// Deleted messages drop out after the rows were limited, so a page can be shorter than asked: 50
// rows of which 3 are deleted give 47 messages.
Json parse_live_messages(const std::vector<std::string>& texts) {
    auto messages = parse_records(texts);
    std::erase_if(messages.get_ref<Json::array_t&>(), is_deleted);
    return messages;
}

// A message without a channel id is checked against channel 0 instead of being let through.
Result<> require_message_reader(Connection& db, Caller caller, const Json& message) {
    return require_message_channel_member(db, caller, id_at(message, "channel_id").value_or(0));
}

// Takes the entry out of the map to move the list without a copy, so a second call for the same id
// gives an empty array.
Json ListsByMessage::take(Id message_id) {
    const auto entry = lists_.extract(message_id);
    return entry ? std::move(entry.mapped()) : Json::array();
}

// The ids are bound as one JSON array, so that one statement serves a page of any size.
ListsByMessage attach_reactions(Connection& db, const std::vector<Id>& message_ids) {
    ListsByMessage reactions;
    constexpr std::string_view sql = R"(
        SELECT message_id, user_id, emoji FROM reactions
        WHERE message_id IN (SELECT value FROM json_each(?1)) ORDER BY rowid)";
    // `append` adds at the end, so each message's list keeps the order of the rows even though the
    // messages are mixed here.
    for (const auto& [message_id, user_id, emoji] :
         db.query<Id, Id, std::string>(sql, Json(message_ids))) {
        reactions.append(message_id, {{"emoji", emoji}, {"user_id", user_id}});
    }
    return reactions;
}

ListsByMessage attachments_for_messages(Connection& db, const std::vector<Id>& message_ids) {
    constexpr std::string_view sql = R"(
        SELECT data FROM attachments
        WHERE message_id IN (SELECT value FROM json_each(?1)) ORDER BY created_at, id)";
    const auto rows = db.query<std::string>(sql, Json(message_ids));
    ListsByMessage attachments;
    for (auto& attachment : parse_records(rows)) {
        // The id is read from the record, not the column, and before the record is moved away. An
        // attachment whose record lacks it is left out.
        if (const auto id = id_at(attachment, "message_id")) {
            attachments.append(*id, std::move(attachment));
        }
    }
    return attachments;
}

MessagePage::MessagePage(Connection& db, std::vector<Row<Id, std::string>> rows) {
    // An empty page needs no further queries.
    if (rows.empty()) return;
    std::vector<Id> ids;
    for (auto& [id, text] : rows) {
        // Includes deleted messages, as no text has been parsed yet; their lists are simply never
        // taken.
        ids.push_back(id);
        texts_.push_back(std::move(text));
    }
    reactions_ = attach_reactions(db, ids);
    attachments_ = attachments_for_messages(db, ids);
}

// Needs no connection, only what the constructor gathered. It can run once, on an expiring page,
// because `take` empties the lists.
Json MessagePage::into_messages() && {
    auto messages = parse_live_messages(texts_);
    for (auto& message : messages) {
        const auto id = id_at(message, "id");
        // A record without an id stays in the result, but without the two lists, since they are
        // found by id.
        if (!id) continue;
        message["reactions"] = reactions_.take(*id);
        message["attachments"] = attachments_.take(*id);
    }
    return messages;
}

}  // namespace vesk
