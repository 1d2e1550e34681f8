#include <algorithm>

#include "handlers/membership.hpp"
#include "handlers/message.hpp"
#include "handlers/message/records.hpp"

namespace vesk {
namespace {

bool is_recent(Connection& db, Id since_id) {
    const auto newest = db.query_one<std::optional<Id>>("SELECT max(id) FROM messages").value_or(0);
    return newest <= since_id || newest - since_id <= few_newer_messages;
}

/// The newest matching top-level messages, oldest first.
Result<MessagePage> read_channel_page(Connection& db, Id channel_id, const Params& params) {
    TRY(require_message_channel_member(db, params.lenient_caller(), channel_id));

    const auto before = params.text("before");
    const auto since_id = params.id("since_id");
    const auto sql = fmt::format(
        "SELECT id, data FROM messages {} WHERE channel_id = ?1 AND thread_id IS NULL {} {} "
        "ORDER BY created_at DESC, id DESC LIMIT ?4",
        since_id && is_recent(db, *since_id) ? "NOT INDEXED" : "INDEXED BY idx_messages_channel",
        before ? "AND created_at < ?2" : "", since_id ? "AND id > ?3" : "");
    auto rows = db.query<Id, std::string>(sql, channel_id, before, since_id, page_limit(params));
    std::ranges::reverse(rows);
    return MessagePage(db, std::move(rows));
}

}  // namespace

RpcResult handle_message_get(AppState& state, const Params& params) {
    const auto id = TRY(params.required_id("id"));
    const auto db = state.db.read();
    auto message = TRY(load_live_message(*db, id));
    TRY(require_message_reader(*db, params.lenient_caller(), message));
    message["reactions"] = attach_reactions(*db, {id}).take(id);
    message["attachments"] = attachments_for_messages(*db, {id}).take(id);
    return message;
}

RpcResult handle_message_list(AppState& state, const Params& params) {
    const auto channel_id = TRY(params.required_id("channel_id"));
    auto page = TRY(read_channel_page(*state.db.read(), channel_id, params));
    return std::move(page).into_messages();
}

}  // namespace vesk
