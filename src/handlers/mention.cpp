/*
 * Finds the users that a text names with "@", stores mentions of them, and serves the calls that
 * list mentions and mark them read. `mentioned_names` yields the names that `resolve_mentions`
 * turns into user ids, and `store_mention` writes the row for one such id. The read state is held
 * twice, in the `read` column that the queries filter on and in the JSON that the list answers
 * from, so both ways of marking write the two in one transaction.
 */
#include "handlers/mention.hpp"

#include <unordered_map>

#include "handlers/auth.hpp"

namespace vesk {
namespace {

using Text = std::optional<std::string>;

/// The first users who go by one name.
struct Candidates {
    // The two ways are kept apart until the whole pass is over: a user whose alias matches may
    // come after one whose display name does, and must still win.
    std::optional<Id> by_alias;
    std::optional<Id> by_name;
};

std::vector<Row<Id, Text, Text>> read_user_names(Connection& db) {
    // Validity is tested first because `json_type` raises an error on malformed JSON, and one bad
    // row would then fail the query for all users. Such a row gives NULL instead.
    constexpr std::string_view sql = R"(
        SELECT id, iif(typeof(alias) = 'text', alias, NULL),
               CASE WHEN NOT json_valid(data) THEN NULL
                    WHEN json_type(data, '$.name') = 'text' THEN json_extract(data, '$.name') END
        FROM users)";
    return db.query<Id, Text, Text>(sql);
}

// The parameters follow the columns of the SELECT in `handle_mention_list`, since `std::apply`
// spreads each row over them. Content and channel come from the message row, not from the copies
// in the mention, so a later edit shows.
Json mention_row_json(Id id, std::string_view mention_data, std::string_view message_data,
                      const Text& author_data) {
    const auto mention = parse_record_or_empty(mention_data);
    const auto message = parse_record_or_empty(message_data);
    const auto author = parse_record_or_empty(author_data.value_or(""));
    return {
        {"id", id},
        {"message_id", member(mention, "message_id")},
        {"user_id", member(mention, "user_id")},
        {"created_at", member(mention, "created_at")},
        {"read", member_or(mention, "read", false)},
        {"channel_id", member(message, "channel_id")},
        {"content", member_or(message, "content", "")},
        {"sender_id", member(message, "user_id")},
        {"sender_name", text_at(author, "name").value_or("Unknown")},
    };
}

// Expects the caller's transaction, in which the `read` column has already been set. A mention
// without a record has only that column to change, and a record that is already read is not
// written again.
void mark_record_read(Connection& db, Id id, std::optional<Json> mention) {
    if (!mention || member(*mention, "read") == true) return;
    (*mention)["read"] = true;
    save_record(db, Table::mentions, id, *mention);
}

/// Somebody else's mention is left alone, and the answer does not tell.
Json mark_one_read(Connection& db, Id id, Caller caller) {
    // The record is needed before anything is written, because its `user_id` decides whether the
    // caller may change the row. Without a caller that test is skipped; `handle_mention_mark_read`
    // has put the caller through `require_caller` by then.
    auto mention = peek_record(db, Table::mentions, id);
    if (!caller || (mention && id_at(*mention, "user_id") == caller)) {
        Transaction tx{db};
        db.execute("UPDATE mentions SET read = 1 WHERE id = ?1", id);
        mark_record_read(db, id, std::move(mention));
        tx.commit();
    }
    return {{"mention_id", id}, {"read", true}};
}

Json mark_all_read(Connection& db, Id user_id) {
    Transaction tx{db};
    // Counts only the rows that go from unread to read: with five mentions of which two are
    // unread, the answer says 2.
    const auto marked =
        db.execute("UPDATE mentions SET read = 1 WHERE user_id = ?1 AND read = 0", user_id);
    // Goes over the user's read mentions too, so that a record which lags behind its column is
    // brought into line.
    for (const auto& [id, data] :
         db.query<Id, std::string>("SELECT id, data FROM mentions WHERE user_id = ?1", user_id)) {
        mark_record_read(db, id, parse_record_text(data));
    }
    tx.commit();
    return {{"marked_read", marked}, {"user_id", user_id}};
}

}  // namespace

// The names are views into `content`, which must outlive them. In "hi @ann!" the "@" is at 3 and
// three characters follow it, so the name is `substr(4, 3)`. What stands before the "@" is not
// looked at: "ann@home" names "home".
std::vector<std::string_view> mentioned_names(std::string_view content) {
    std::vector<std::string_view> names;
    for (auto at = content.find('@'); at != std::string_view::npos;
         at = content.find('@', at + 1)) {
        std::size_t length = 0;
        for (auto rest = content.substr(at + 1); !rest.empty();) {
            const auto c = take_code_point(rest);
            if (!is_word_character(c.value)) break;
            // Counted in bytes, not code points, because `substr` cuts by bytes; a letter of two
            // bytes adds 2.
            length += c.bytes.size();
        }
        if (length > 0) names.push_back(content.substr(at + 1, length));
    }
    return names;
}

std::vector<Id> resolve_mentions(Connection& db, const std::vector<std::string_view>& names,
                                 Id sender) {
    if (names.empty()) return {};
    // If the users cannot be read, nobody counts as mentioned and the caller goes on.
    const auto users = attempt([&] { return read_user_names(db); });
    if (!users) return {};

    // Holds only the names asked for, so the pass over the users costs one lookup for each alias
    // or name. Repeats share an entry, and the keys are views into the caller's text.
    std::unordered_map<std::string_view, Candidates> candidates(names.size());
    for (const auto name : names) candidates.try_emplace(name);
    // The first user offered for a name in a given way keeps the place; later ones do not replace
    // it.
    const auto offer = [&](const Text& name, std::optional<Id> Candidates::* way, Id user) {
        const auto found = name ? candidates.find(*name) : candidates.end();
        if (found != candidates.end() && !(found->second.*way)) found->second.*way = user;
    };
    for (const auto& [user, alias, name] : *users) {
        offer(alias, &Candidates::by_alias, user);
        offer(name, &Candidates::by_name, user);
    }

    std::vector<Id> mentioned;
    for (const auto name : names) {
        const auto& [by_alias, by_name] = candidates.at(name);
        // If user 4 has the display name "ann" and user 9 the alias "ann", the name means 9.
        // Should 9 be the sender, nobody is mentioned: the choice does not fall back to 4.
        const auto user = by_alias ? by_alias : by_name;
        if (user && user != sender) mentioned.push_back(*user);
    }
    return mentioned;
}

// The message must hold each key read here, as the record from `insert_message` does, because `[]`
// on a const object cannot add an absent one.
Json mention_of(const Json& message, Id user_id) {
    return {
        {"message_id", message["id"]},
        {"channel_id", message["channel_id"]},
        {"content", message["content"]},
        {"sender_id", message["user_id"]},
        {"user_id", user_id},
    };
}

void store_mention(Connection& db, const Json& message, Id user_id) {
    auto mention = mention_of(message, user_id);
    // Only the stored record gets the time; the result of `mention_of` goes without. It holds no
    // `read` either, which `mention_row_json` takes for false.
    mention["created_at"] = message["created_at"];
    ignore_failure([&] {
        db.execute("INSERT INTO mentions (user_id, read, data, created_at) VALUES (?1, 0, ?2, ?3)",
                   user_id, mention, text_at(message, "created_at"));
    });
}

// The inner join drops a mention whose message row cannot be found, while the LEFT JOIN keeps one
// whose sender has no user row. The id breaks ties between equal times, so the cut at 100 is
// stable.
RpcResult handle_mention_list(AppState& state, const Params& params) {
    const auto user_id = TRY(require_self_user_id(params));
    const auto sql = fmt::format(R"(
        SELECT mn.id, mn.data, m.data, u.data FROM mentions mn
        JOIN messages m
          ON m.id = iif(json_valid(mn.data), json_extract(mn.data, '$.message_id'), NULL)
        LEFT JOIN users u ON u.id = m.user_id
        WHERE mn.user_id = ?1 {} ORDER BY mn.created_at DESC, mn.id DESC LIMIT 100)",
                                 params.is_true("unread_only") ? "AND mn.read = 0" : "");
    // The reader is a temporary that ends with this statement, so the parsing below does not hold
    // it.
    const auto rows = state.db.read()->query<Id, std::string, std::string, Text>(sql, user_id);

    auto mentions = Json::array();
    for (const auto& row : rows) mentions.push_back(std::apply(mention_row_json, row));
    return mentions;
}

RpcResult handle_mention_mark_read(AppState& state, const Params& params) {
    const auto caller = someone(params.caller());
    TRY(require_caller(caller));
    // `mention_id` wins if both ids are given.
    if (const auto id = params.id("mention_id")) {
        return mark_one_read(*state.db.lock(), *id, caller);
    }
    // A known caller marks their own mentions whatever `user_id` says; the parameter counts only
    // when there is no caller.
    if (const auto user = caller ? caller : params.id("user_id")) {
        return mark_all_read(*state.db.lock(), *user);
    }
    return RpcError::Validation("either `mention_id` or `user_id` is required",
                                Json{{"oneOf", Json::array({"mention_id", "user_id"})},
                                     {"reason", "missing_required_field"}});
}

}  // namespace vesk
