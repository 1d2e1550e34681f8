/*
 * Turns the JSON text in each table's `data` column into values and back, and runs the single-row
 * SQL that goes with it. Two parsers sit at the bottom: one reports bad text as absent, the other
 * throws, and the choice between them decides how each reader above treats a damaged row. Lookups
 * build on one another, from `find_record` to a throwing and a forgiving variant. Nothing here
 * opens a transaction, so a caller that needs several steps to hold together must open one.
 */
#include "db/records.hpp"

#include <fmt/format.h>

#include "core/src/error.hpp"

namespace vesk {

// Constant initialization makes the tables usable from any other static initializer. Each name
// views a literal, so copies of a `Table` never dangle.
constinit const Table Table::attachments{"attachments"};
constinit const Table Table::canvases{"canvases"};
constinit const Table Table::channels{"channels"};
constinit const Table Table::documents{"documents"};
constinit const Table Table::groups{"groups"};
constinit const Table Table::mentions{"mentions"};
constinit const Table Table::messages{"messages"};
constinit const Table Table::rooms{"rooms"};
constinit const Table Table::users{"users"};
constinit const Table Table::workspaces{"workspaces"};

std::optional<Json> parse_record_text(std::string_view text) {
    auto record = parse_json(text);
    if (!record) return std::nullopt;
    return std::make_optional(*std::move(record));
}

Json parse_record(std::string_view text) {
    auto record = parse_json(text);
    if (!record) throw DatabaseError("Stored record is not JSON: " + record.error());
    return *std::move(record);
}

Json parse_record_or_empty(std::string_view text) {
    auto record = parse_record_text(text);
    return record && record->is_object() ? *std::move(record) : Json::object();
}

// With `as_null`, element i still belongs to text i: the texts `1`, `x`, `2` give [1, null, 2].
// With `skip` they give [1, 2], and positions shift.
Json parse_records(const std::vector<std::string>& texts, Unreadable unreadable) {
    auto records = Json::array();
    for (const auto& text : texts) {
        if (auto record = parse_record_text(text)) {
            records.push_back(*std::move(record));
        } else if (unreadable == Unreadable::as_null) {
            records.push_back(nullptr);
        }
    }
    return records;
}

Json parse_live_rows(const std::vector<std::string>& texts, std::string_view tombstone) {
    auto records = parse_records(texts);
    // Any value but null marks a record as dead, even false or an empty string.
    std::erase_if(records.get_ref<Json::array_t&>(),
                  [&](const Json& record) { return !member(record, tombstone).is_null(); });
    return records;
}

// Only a missing row is absent; a row whose text does not parse, or is NULL, throws. The table
// name is formatted in because SQL cannot bind an identifier.
std::optional<Json> find_record(Connection& db, Table table, Id id) {
    const auto text = db.query_first<std::string>(
        fmt::format("SELECT data FROM {} WHERE id = ?1", table.name()), id);
    if (!text) return std::nullopt;
    return std::make_optional(parse_record(*text));
}

Json load_record(Connection& db, Table table, Id id) {
    auto record = find_record(db, table, id);
    if (!record) {
        throw DatabaseError(fmt::format("Query returned no rows: {} {}", table.name(), id));
    }
    return *std::move(record);
}

std::optional<Json> peek_record(Connection& db, Table table, Id id) {
    // The lookup's own result is already optional, so the fallback merges a failure with a missing
    // row, and callers cannot tell them apart.
    return attempt([&] { return find_record(db, table, id); }).value_or(std::nullopt);
}

// The row must already exist: an id without one changes nothing and raises no error.
void save_record(Connection& db, Table table, Id id, const Json& record) {
    db.execute(fmt::format("UPDATE {} SET data = ?1 WHERE id = ?2", table.name()), record, id);
}

Id save_new_record(Connection& db, Table table, const Json& record) {
    // Throws when the record has no `id`, before anything is written.
    const auto id = record.at("id").get<Id>();
    save_record(db, table, id, record);
    return id;
}

bool delete_record(Connection& db, Table table, Id id) {
    return db.execute(fmt::format("DELETE FROM {} WHERE id = ?1", table.name()), id) > 0;
}

std::int64_t count_rows(Connection& db, Table table) {
    // COUNT yields a row even for an empty table, so `query_one` gets its row and returns 0.
    return db.query_one<std::int64_t>(fmt::format("SELECT COUNT(*) FROM {}", table.name()));
}

std::optional<Id> workspace_id_of(const Json& record) {
    return lenient_id_at(record, "workspace_id");
}

// Reads the column without parsing `data`, so it also works on a row whose record is unreadable. A
// NULL here throws, since `Id` is not optional.
Id workspace_column(Connection& db, Table table, Id id) {
    return db.query_one<Id>(fmt::format("SELECT workspace_id FROM {} WHERE id = ?1", table.name()),
                            id);
}

}  // namespace vesk
