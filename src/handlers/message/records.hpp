#pragma once

#include <unordered_map>

#include "handlers/handler.hpp"

// How the message and thread methods read messages.
namespace vesk {

/// The index on (channel, time) cannot seek by id: asked for what is newer than a message, it walks
/// the channel's whole history. With no more than this many messages after it in all channels,
/// reading those by id is cheaper.
constexpr Id few_newer_messages = 2000;

/// The live messages, from the index that holds them by channel, thread and id; a statement adds
/// its own conditions with AND. The condition here is the index's own, word for word, since
/// otherwise SQLite cannot tell that the index serves the statement.
constexpr std::string_view live_messages = R"(
    messages INDEXED BY idx_messages_live
    WHERE CASE WHEN json_valid(data) THEN json_extract(data, '$.deleted_at') IS NULL END)";

/// 50 unless `limit` is an integer. A negative one means no limit.
std::int64_t page_limit(const Params& params);

/// The record, deleted or not, or `RpcError::NotFound`.
RpcResult load_message(Connection& db, Id id);

/// The record, or `RpcError::NotFound` for a deleted message too.
RpcResult load_live_message(Connection& db, Id id);

/// The records that parse and are not deleted.
Json parse_live_messages(const std::vector<std::string>& texts);

/// Passes the members of the channel that the message is in.
Result<> require_message_reader(Connection& db, Caller caller, const Json& message);

/// A JSON array for each of some messages.
class ListsByMessage {
public:
    void append(Id message_id, Json element) { lists_[message_id].push_back(std::move(element)); }

    /// Hands over the message's list, which is empty if nothing was appended.
    Json take(Id message_id);

private:
    std::unordered_map<Id, Json> lists_;
};

/// {"emoji", "user_id"} for each reaction, in the order in which they were added.
ListsByMessage attach_reactions(Connection& db, const std::vector<Id>& message_ids);
ListsByMessage attachments_for_messages(Connection& db, const std::vector<Id>& message_ids);

/// Messages with their reactions and attachments: read under the lock, parsed after its release.
class MessagePage {
public:
    /// `rows` holds the id and the data of each message.
    MessagePage(Connection& db, std::vector<Row<Id, std::string>> rows);

    /// The live messages, in the order of the rows.
    Json into_messages() &&;

private:
    std::vector<std::string> texts_;
    ListsByMessage reactions_;
    ListsByMessage attachments_;
};

}  // namespace vesk
