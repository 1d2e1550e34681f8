/*
 * Creates user rows and looks users up for the other handlers. A new user is written in two steps,
 * first a row with empty data to obtain the id, then the record that contains this id.
 */
#include "handlers/user.hpp"

namespace vesk {

// Without an external_id the column gets an empty string, while the record leaves the field out.
// An absent color becomes "#3b82f6", and an absent avatar_url becomes empty.
Json reserve_user(Connection& db, const NewUser& user, const std::string& now) {
    const auto id = db.insert(
        "INSERT INTO users (email, alias, external_id, data, created_at) VALUES (?1, ?2, ?3, '', "
        "?4)",
        user.email, user.alias, user.external_id.value_or(""), now);
    Json record = {
        {"id", id},
        {"name", user.name},
        {"email", user.email},
        {"alias", user.alias},
        {"avatar_url", user.avatar_url.value_or("")},
        {"color", user.color.value_or("#3b82f6")},
        {"status", "offline"},
        {"status_text", ""},
        {"created_at", now},
    };
    if (user.external_id) record["external_id"] = *user.external_id;
    return record;
}

Json insert_user(Connection& db, const NewUser& user) {
    auto record = reserve_user(db, user, utc_now_text());
    save_new_record(db, Table::users, record);
    return record;
}

std::optional<Id> find_user_by_identifier(Connection& db, std::string_view identifier) {
    constexpr std::string_view sql =
        "SELECT id FROM users WHERE external_id = ?1 OR email = ?1 OR alias = ?1";
    // The query's own result is already optional. value_or folds a failure into the same empty
    // value, so callers cannot tell an error from no match.
    return attempt([&] { return db.query_first<Id>(sql, identifier); }).value_or(std::nullopt);
}

RpcResult load_user_record(Connection& db, Id id) {
    if (auto user = find_record(db, Table::users, id)) return *std::move(user);
    return RpcError::NotFound(fmt::format("User {} not found", id));
}

// Both a missing user and a record without a readable name give an empty result, so callers need
// just one test.
std::optional<std::string> peek_user_name(Connection& db, Id id) {
    const auto user = peek_record(db, Table::users, id);
    if (!user) return std::nullopt;
    return std::optional<std::string>(text_at(*user, "name"));
}

}  // namespace vesk
