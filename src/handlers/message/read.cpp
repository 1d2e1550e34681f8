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

/// The whole query as one FTS5 phrase, in which no operator has any effect.
std::string match_expression(std::string_view query) {
    auto phrase = replace_all(query, "\"", "\"\"");
    std::ranges::replace(phrase, '\0', ' ');
    return '"' + phrase + '"';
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

RpcResult handle_message_search(AppState& state, const Params& params) {
    const auto expression = match_expression(TRY(params.required_text("query")));
    const auto caller = params.lenient_caller();
    if (!caller) TRY(allow_anonymous());

    constexpr std::string_view sql = R"(
        SELECT m.data FROM messages_fts fts JOIN messages m ON m.id = fts.rowid
        WHERE messages_fts MATCH ?1
          AND (?2 IS NULL OR EXISTS (
                  SELECT 1 FROM channels WHERE id = m.channel_id AND workspace_id = ?2))
          AND (?3 IS NULL OR EXISTS (
                  SELECT 1 FROM channel_members WHERE channel_id = m.channel_id AND user_id = ?3))
        ORDER BY fts.rank LIMIT ?4)";
    const auto rows = state.db.read()->query<std::string>(
        sql, expression, params.id("workspace_id"), caller, page_limit(params));
    return parse_live_messages(rows);
}

}  // namespace vesk
