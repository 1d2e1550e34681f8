#pragma once

#include "db/connection.hpp"

// An entity is a JSON record in the `data` column of its table. Creating one takes an INSERT with
// empty `data`, for the id, and then `save_record`, in one transaction. Old files may still hold
// rows where the second step never came, so SQL tests `json_valid(data)` before it looks inside.
namespace vesk {

/// A table of entities. Only these constants can name one, so no outside text gets into SQL.
class Table {
public:
    static const Table attachments, canvases, channels, documents, groups, mentions, messages,
        rooms, users, workspaces;

    std::string_view name() const { return name_; }

private:
    constexpr explicit Table(std::string_view name) : name_(name) {}

    std::string_view name_;
};

/// Absent when `text` is not JSON.
std::optional<Json> parse_record_text(std::string_view text);

/// Throws when `text` is not JSON.
Json parse_record(std::string_view text);

/// An empty object when `text` is not a JSON object.
Json parse_record_or_empty(std::string_view text);

enum class Unreadable { skip, as_null };

/// The records as an array.
Json parse_records(const std::vector<std::string>& texts, Unreadable unreadable = Unreadable::skip);

/// The records that parse and whose member `tombstone` is absent or null.
Json parse_live_rows(const std::vector<std::string>& texts, std::string_view tombstone);

/// Absent when there is no such row.
std::optional<Json> find_record(Connection& db, Table table, Id id);

/// Throws when there is no such row.
Json load_record(Connection& db, Table table, Id id);

/// For a record that is nice to have: absent after any failure.
std::optional<Json> peek_record(Connection& db, Table table, Id id);

void save_record(Connection& db, Table table, Id id, const Json& record);

/// Saves the record under its own `id`, and returns that.
Id save_new_record(Connection& db, Table table, const Json& record);

/// Whether there was such a row.
bool delete_record(Connection& db, Table table, Id id);

std::int64_t count_rows(Connection& db, Table table);

/// Applies an update to a record, and notes which members the update gave.
class RecordEdit {
public:
    explicit RecordEdit(Json& record) : record_(record) {}

    template <class T>
    void set(std::string_view name, const std::optional<T>& value) {
        if (!value) return;
        record_[name] = *value;
        note(name);
    }

    void note(std::string_view name) { changed_.push_back(name); }
    const Json& changed() const { return changed_; }

private:
    Json& record_;
    Json changed_ = Json::array();
};

std::optional<Id> workspace_id_of(const Json& record);

/// The row's `workspace_id` column. Throws when there is no such row.
Id workspace_column(Connection& db, Table table, Id id);

}  // namespace vesk
