/*
 * Edits and deletes messages. Both calls hold the database lock from the load to the end, check
 * the caller with `require_author_or_permission`, and write the record and its full-text row in
 * one transaction. The event goes out only after the commit, so that nobody hears of a change that
 * was rolled back.
 */
#include "api/param_types.hpp"
#include "handlers/activity.hpp"
#include "handlers/message.hpp"
#include "handlers/message/records.hpp"
#include "handlers/permissions.hpp"
#include "handlers/publish.hpp"

namespace vesk {

Result<> require_author_or_permission(Connection& db, Caller caller, const Json& message,
                                      std::string_view action) {
    if (!is_someone(caller)) return allow_anonymous();
    // Tested before the channel is loaded, so authors need neither the channel's record nor a
    // permission.
    if (lenient_id_at(message, "user_id") == caller) return {};
    const auto channel = load_record(db, Table::channels, id_at(message, "channel_id").value_or(0));
    return require_permission(db, caller, action, workspace_id_of(channel));
}

RpcResult handle_message_update(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<MessageUpdate>(params));
    const auto db = state.db.lock();
    auto message = TRY(load_live_message(*db, input.id));
    TRY(require_author_or_permission(*db, input.caller_id, message, "message.update"));

    message["content"] = input.content;
    // One reading of the clock serves both fields, so they are equal after an edit.
    message["edited_at"] = message["updated_at"] = utc_now_text();
    Transaction tx{*db};
    save_record(*db, Table::messages, input.id, message);
    // Inside the transaction, so that the new text and its index entry are committed together; a
    // failure here does not stop the edit.
    ignore_failure([&] { index_message(*db, input.id, input.content); });
    tx.commit();

    if (const auto channel_id = id_at(message, "channel_id")) {
        fanout_publish(state, *db, FanoutAudience::Channel{*channel_id},
                       FanoutEvent::MessageUpdated(message));
    }
    return message;
}

RpcResult handle_message_delete(AppState& state, const Params& params) {
    const auto id = TRY(params.required_id("id"));
    const auto caller = params.lenient_caller();
    const auto db = state.db.lock();
    auto message = load_record(*db, Table::messages, id);
    TRY(require_author_or_permission(*db, caller, message, "message.delete"));

    const auto channel_id = id_at(message, "channel_id");
    message["deleted_at"] = message["updated_at"] = utc_now_text();
    Transaction tx{*db};
    save_record(*db, Table::messages, id, message);
    // The message row keeps its content, so the text has to be taken out of the index separately.
    // The rowid is the message's id, as `index_message` writes it.
    ignore_failure([&] { db->execute("DELETE FROM messages_fts WHERE rowid = ?1", id); });
    // Written before the commit, so that a delete that is rolled back leaves no entry.
    log_activity(*db, activity_workspace(*db, Table::channels, channel_id), caller,
                 "message.delete", {{"channel_id", channel_id}, {"id", id}});
    tx.commit();

    if (channel_id) {
        fanout_publish(state, *db, FanoutAudience::Channel{*channel_id},
                       FanoutEvent::MessageDeleted(id, *channel_id));
    }
    return Json{{"deleted", true}, {"id", id}};
}

}  // namespace vesk
