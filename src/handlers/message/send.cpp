/*
 * Sends a message. The handler settles the sender, the content and the mentioned names first, then
 * queues `post`, which does the database work in one transaction: it checks the right to post,
 * inserts the message, claims its uploads, and stores mentions and an activity entry. Events are
 * published only after the commit. A refusal at any check returns before the commit.
 */
#include "api/param_types.hpp"
#include "handlers/activity.hpp"
#include "handlers/membership.hpp"
#include "handlers/mention.hpp"
#include "handlers/message.hpp"
#include "handlers/message/records.hpp"
#include "handlers/permissions.hpp"
#include "handlers/publish.hpp"

namespace vesk {
namespace {

/// The text as it was sent. A blank one is stored empty, and only beside attachments.
Result<std::string> content_to_store(const MessageSend& input) {
    // Absent and blank content are treated alike: with at least one attachment id the stored text
    // is empty, and with none the send is refused.
    if (!input.content || trim(*input.content).empty()) {
        if (input.attachment_ids && !input.attachment_ids->empty()) return "";
        return invalid_field("content", "empty_without_attachments",
                             "message must have content or attachments");
    }
    auto content = validate_message_content(*input.content);
    if (content) return *std::move(content);
    return RpcError::Validation(field_error(content.error(), "content"),
                                Json{{"field", "content"}});
}

RpcResult load_own_pending_upload(Connection& db, Id id, Id sender) {
    // A claimed upload and an unknown id both give no row here, so both are answered with the
    // reason `not_pending`.
    const auto text = db.query_first<std::string>(
        "SELECT data FROM attachments WHERE id = ?1 AND message_id IS NULL", id);
    if (!text) {
        return RpcError::Validation(
            fmt::format("attachment {} is not a pending upload (already claimed or missing)", id),
            Json{{"attachment_id", id}, {"field", "attachment_ids"}, {"reason", "not_pending"}});
    }
    auto upload = parse_record(*text);
    if (id_at(upload, "uploaded_by").value_or(sender) == sender) return upload;
    return RpcError::PermissionDenied(
        fmt::format("attachment {} was uploaded by a different user", id));
}

/// Ties the uploads to the message, and returns its list of attachments.
RpcResult claim_attachments(Connection& db, Id message_id, Id sender, const std::vector<Id>& ids) {
    // Keyed by id, so a repeated id is loaded and claimed once: {7, 3, 7} loads 7 and 3, then
    // updates 3 and 7. All the uploads are checked before the first one is changed.
    std::map<Id, Json> uploads;
    for (const auto id : ids) {
        if (uploads.contains(id)) continue;
        auto upload = TRY(load_own_pending_upload(db, id, sender));
        uploads.emplace(id, std::move(upload));
    }
    for (auto& [id, upload] : uploads) {
        // The message id is kept both in the record and in the column, and the two must change
        // together: the test for a pending upload looks only at the column.
        upload["message_id"] = message_id;
        db.execute("UPDATE attachments SET message_id = ?1, data = ?2 WHERE id = ?3", message_id,
                   upload, id);
    }
    return attachments_for_messages(db, {message_id}).take(message_id);
}

/// All of a message that can be worked out before the database lock is taken.
struct Draft {
    const MessageSend& input;
    Id sender;
    std::string_view content;
    std::vector<std::string_view> mentioned_names;
};

RpcResult post(AppState& state, Connection& db, const Draft& draft) {
    const auto& [input, sender, content, names] = draft;
    // Inside the transaction, the checks need not each lock the file for themselves.
    Transaction tx{db, Transaction::Begin::immediate};
    TRY(require_may_post(db, sender, input.channel_id,
                         load_record(db, Table::channels, input.channel_id)));
    const auto mentioned = resolve_mentions(db, names, sender);

    auto message =
        insert_message(db, {input.channel_id, input.thread_id, sender, content}, utc_now_text());
    const auto id = *id_at(message, "id");
    // A failure to index is swallowed, so it does not stop the message from being sent.
    ignore_failure([&] { index_message(db, id, draft.content); });
    // Both lists are set even when they stay empty, so the answer and the event have the same
    // shape with or without attachments.
    message["reactions"] = message["attachments"] = Json::array();
    if (input.attachment_ids) {
        auto attachments = TRY(claim_attachments(db, id, sender, *input.attachment_ids));
        message["attachments"] = std::move(attachments);
    }
    for (const auto user : mentioned) store_mention(db, message, user);
    log_activity(db, activity_workspace(db, Table::channels, input.channel_id), sender,
                 "message.send",
                 {{"channel_id", input.channel_id}, {"id", id}, {"thread_id", input.thread_id}});
    // The commit must come before the publishing below, because `fanout_publish` asserts that no
    // transaction is open.
    tx.commit();

    fanout_publish(state, db, FanoutAudience::Channel{input.channel_id},
                   FanoutEvent::MessageCreated(message));
    for (const auto user : mentioned) {
        fanout_publish(state, db, FanoutAudience::User{user},
                       FanoutEvent::MentionCreated(mention_of(message, user)));
    }
    return message;
}

}  // namespace

// Membership of the channel is enough by itself. Anyone else needs a right to "message.send" in
// the channel's workspace, which is the scope passed on.
Result<> require_may_post(Connection& db, Id user_id, Id channel_id, const Json& channel) {
    if (is_known_channel_member(db, channel_id, user_id)) return {};
    return require_permission(db, user_id, "message.send", workspace_id_of(channel));
}

RpcResult handle_message_send(AppState& state, const Params& params) {
    const auto input = TRY(parse_params<MessageSend>(params));
    const auto sender = TRY(require_self_user_id(someone(input.caller_id), input.user_id));
    const auto content = TRY(content_to_store(input));
    // The draft refers to `input` and views `content`, so both must be named locals that outlive
    // the queued call.
    const Draft draft{input, sender, content, mentioned_names(content)};
    return state.db.run_queued([&](Connection& db) { return post(state, db, draft); });
}

}  // namespace vesk
