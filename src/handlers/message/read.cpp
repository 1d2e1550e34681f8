#include <algorithm>
#include <iterator>

#include "handlers/membership.hpp"
#include "handlers/message.hpp"
#include "handlers/message/records.hpp"

namespace vesk {
namespace {

/// The entries of the channel's index that one step walks at most: a few milliseconds.
constexpr std::int64_t step_entries = 16384;

/// The channel's newest top-level messages after `since_id`, newest first, when many messages
/// of all channels came after it. Few of them may be in this channel, so the walk of its index on
/// (channel, time) can go deep: it goes a page at a time, each in a snapshot of its own. A page
/// ends before the entry `step_entries` further on; naming entries by time and id keeps each
/// message in exactly one page, since neither ever changes. Messages without a time come last.
class DeepPage {
public:
    DeepPage(Database::Reader& db, Id channel_id, std::optional<std::string_view> before,
             Id since_id, std::int64_t limit)
        : db_(db), channel_id_(channel_id), before_(before), since_id_(since_id), limit_(limit) {}

    std::vector<Row<Id, std::string>> rows() && {
        const auto dated = fmt::format(
            "messages INDEXED BY idx_messages_channel WHERE channel_id = ?1 AND created_at IS NOT "
            "NULL {}",
            before_ ? "AND created_at < ?2" : "AND ?2 IS NULL");
        const auto top_sql = fmt::format(
            "SELECT created_at, id FROM {} ORDER BY created_at DESC, id DESC LIMIT 1", dated);
        const auto end_sql = fmt::format(
            "SELECT created_at, id FROM {} AND (created_at, id) <= (?3, ?4) "
            "ORDER BY created_at DESC, id DESC LIMIT 1 OFFSET ?5",
            dated);
        const auto page_sql = fmt::format(
            "SELECT id, data FROM {} AND (created_at, id) <= (?3, ?4) AND (created_at, id) > (?5, "
            "?6) AND thread_id IS NULL AND id > ?7 ORDER BY created_at DESC, id DESC LIMIT ?8",
            dated);
        const auto last_page_sql = fmt::format(
            "SELECT id, data FROM {} AND (created_at, id) <= (?3, ?4) "
            "AND thread_id IS NULL AND id > ?5 ORDER BY created_at DESC, id DESC LIMIT ?6",
            dated);

        db_.keep_snapshot_short();
        auto start = db_->query_first<std::string, Id>(top_sql, channel_id_, before_);
        while (start && wanted() != 0) {
            db_.keep_snapshot_short();
            const auto& [time, id] = *start;
            auto end = db_->query_first<std::string, Id>(end_sql, channel_id_, before_, time, id,
                                                         step_entries);
            auto page = end ? db_->query<Id, std::string>(page_sql, channel_id_, before_, time, id,
                                                          std::get<0>(*end), std::get<1>(*end),
                                                          since_id_, wanted())
                            : db_->query<Id, std::string>(last_page_sql, channel_id_, before_, time,
                                                          id, since_id_, wanted());
            std::ranges::move(page, std::back_inserter(rows_));
            start = std::move(end);
        }
        if (!before_ && wanted() != 0) {
            db_.keep_snapshot_short();
            std::ranges::move(db_->query<Id, std::string>(R"(
                SELECT id, data FROM messages INDEXED BY idx_messages_channel
                WHERE channel_id = ?1 AND created_at IS NULL AND thread_id IS NULL AND id > ?2
                ORDER BY id DESC LIMIT ?3)",
                                                          channel_id_, since_id_, wanted()),
                              std::back_inserter(rows_));
        }
        return std::move(rows_);
    }

private:
    /// How many more rows the page takes; negative for as many as there are.
    std::int64_t wanted() const { return limit_ < 0 ? -1 : limit_ - std::ssize(rows_); }

    Database::Reader& db_;
    const Id channel_id_;
    const std::optional<std::string_view> before_;
    const Id since_id_;
    const std::int64_t limit_;
    std::vector<Row<Id, std::string>> rows_;
};

bool is_recent(Connection& db, Id since_id) {
    const auto newest = db.query_one<std::optional<Id>>("SELECT max(id) FROM messages").value_or(0);
    return newest <= since_id || newest - since_id <= few_newer_messages;
}

/// The newest matching top-level messages, oldest first.
Result<MessagePage> read_channel_page(Database::Reader& db, Id channel_id, const Params& params) {
    TRY(require_message_channel_member(*db, params.lenient_caller(), channel_id));

    const auto before = params.text("before");
    const auto since_id = params.id("since_id");
    const auto limit = page_limit(params);
    std::vector<Row<Id, std::string>> rows;
    if (since_id && !is_recent(*db, *since_id)) {
        rows = DeepPage(db, channel_id, before, *since_id, limit).rows();
    } else {
        const auto sql = fmt::format(
            "SELECT id, data FROM messages {} WHERE channel_id = ?1 AND thread_id IS NULL {} {} "
            "ORDER BY created_at DESC, id DESC LIMIT ?4",
            since_id ? "NOT INDEXED" : "INDEXED BY idx_messages_channel",
            before ? "AND created_at < ?2" : "", since_id ? "AND id > ?3" : "");
        rows = db->query<Id, std::string>(sql, channel_id, before, since_id, limit);
    }
    std::ranges::reverse(rows);
    return MessagePage(*db, std::move(rows));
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
    auto db = state.db.read();
    auto page = TRY(read_channel_page(db, channel_id, params));
    return std::move(page).into_messages();
}

}  // namespace vesk
