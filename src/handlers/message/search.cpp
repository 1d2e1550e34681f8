#include <algorithm>
#include <limits>

#include "handlers/auth.hpp"
#include "handlers/message.hpp"
#include "handlers/message/records.hpp"

namespace vesk {
namespace {

/// How many matches one step ranks: about 40 ms of work, so that no snapshot lives long.
constexpr std::int64_t step_matches = 8192;

/// The whole query as one FTS5 phrase, in which no operator has any effect.
std::string match_expression(std::string_view query) {
    auto phrase = replace_all(query, "\"", "\"\"");
    std::ranges::replace(phrase, '\0', ' ');
    return '"' + phrase + '"';
}

struct Match {
    double rank;
    std::int64_t id;
    std::string data;
};

/// The messages that match, best first, found in steps that each take a snapshot of their own.
/// The matches are first counted and cut into runs of ids, `step_matches` each; each run then
/// gives its best rows, and the best of those are kept. Each run is ranked as FTS5 ranks one
/// statement over every match, given the count, and FTS5 orders equal ranks by id: on a store that
/// does not change meanwhile, the answer is exactly that statement's.
class Search {
public:
    Search(Database::Reader& db, std::string expression, std::optional<Id> workspace_id,
           Caller caller, std::int64_t limit)
        : db_(db),
          expression_(std::move(expression)),
          workspace_id_(workspace_id),
          caller_(caller),
          limit_(limit) {}

    /// The `data` of each, best first.
    std::vector<std::string> best() && {
        if (limit_ == 0) return {};
        const auto runs = cut_into_runs();
        for (const auto& [first, last] : runs) rank(first, last);
        keep_best();
        std::vector<std::string> texts;
        texts.reserve(best_.size());
        for (auto& match : best_) texts.push_back(std::move(match.data));
        return texts;
    }

private:
    using Run = std::pair<std::int64_t, std::int64_t>;

    /// Counts the matches on the way.
    std::vector<Run> cut_into_runs() {
        constexpr std::string_view end_sql = R"(
            SELECT rowid FROM messages_fts WHERE messages_fts MATCH ?1 AND rowid >= ?2
            ORDER BY rowid LIMIT 1 OFFSET ?3)";
        constexpr std::string_view rest_sql = R"(
            SELECT COUNT(*), max(rowid) FROM messages_fts
            WHERE messages_fts MATCH ?1 AND rowid >= ?2)";
        std::vector<Run> runs;
        for (auto first = std::numeric_limits<std::int64_t>::min();;) {
            db_.keep_snapshot_short();
            const auto last =
                db_->query_first<std::int64_t>(end_sql, expression_, first, step_matches - 1);
            if (!last) {
                const auto [rest, end] = db_->query_one<std::int64_t, std::optional<std::int64_t>>(
                    rest_sql, expression_, first);
                hits_ += rest;
                if (end) runs.emplace_back(first, *end);
                return runs;
            }
            hits_ += step_matches;
            runs.emplace_back(first, *last);
            if (*last == std::numeric_limits<std::int64_t>::max()) return runs;
            first = *last + 1;
        }
    }

    /// Like one statement, this reads a message only once its rank is known to be among the best:
    /// the matches of the run in the order of their ranks, until enough of them pass.
    void rank(std::int64_t first, std::int64_t last) {
        constexpr std::string_view ranked_sql = R"(
            SELECT rank_given_hits(messages_fts, ?2), rowid FROM messages_fts
            WHERE messages_fts MATCH ?1 AND rowid BETWEEN ?3 AND ?4 ORDER BY 1, 2)";
        constexpr std::string_view message_sql = R"(
            SELECT data FROM messages m WHERE id = ?1
              AND (?2 IS NULL OR EXISTS (
                      SELECT 1 FROM channels WHERE id = m.channel_id AND workspace_id = ?2))
              AND (?3 IS NULL OR EXISTS (
                      SELECT 1 FROM channel_members
                      WHERE channel_id = m.channel_id AND user_id = ?3)))";
        db_.keep_snapshot_short();
        for (const auto& [rank, id] :
             db_->query<double, std::int64_t>(ranked_sql, expression_, hits_, first, last)) {
            const bool full = limit_ > 0 && std::cmp_equal(best_.size(), limit_);
            if (full && std::pair(rank, id) >= key(best_.back())) break;
            auto data = db_->query_first<std::string>(message_sql, id, workspace_id_, caller_);
            if (!data) continue;
            // Kept in order while it is bounded; a search without a limit is sorted at the end.
            const auto at = limit_ > 0
                                ? std::ranges::upper_bound(best_, std::pair(rank, id), {}, key)
                                : best_.end();
            best_.insert(at, {rank, id, std::move(*data)});
            if (limit_ > 0 && std::cmp_greater(best_.size(), limit_)) best_.pop_back();
        }
    }

    static std::pair<double, std::int64_t> key(const Match& match) {
        return {match.rank, match.id};
    }

    void keep_best() {
        std::ranges::sort(best_, {}, key);
        if (limit_ > 0 && std::cmp_greater(best_.size(), limit_)) {
            best_.resize(static_cast<std::size_t>(limit_));
        }
    }

    Database::Reader& db_;
    const std::string expression_;
    const std::optional<Id> workspace_id_;
    const Caller caller_;
    const std::int64_t limit_;
    std::int64_t hits_ = 0;
    std::vector<Match> best_;
};

}  // namespace

RpcResult handle_message_search(AppState& state, const Params& params) {
    auto expression = match_expression(TRY(params.required_text("query")));
    const auto caller = params.lenient_caller();
    if (!caller) TRY(allow_anonymous());
    auto db = state.db.read();
    return parse_live_messages(
        Search(db, std::move(expression), params.id("workspace_id"), caller, page_limit(params))
            .best());
}

}  // namespace vesk
