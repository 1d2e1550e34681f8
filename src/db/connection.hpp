#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "core/src/file.hpp"
#include "core/src/json.hpp"
#include "core/src/text.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace vesk {

struct DatabaseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Bytes stored as a BLOB rather than as text.
struct Blob {
    std::string bytes;
};

/// One use of a cached statement, which is reset when this ends. Bound texts are not copied.
class Statement {
public:
    explicit Statement(sqlite3_stmt* handle) : handle_(handle) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    /// Binds the values to ?1, ?2 and so on.
    template <class... Values>
    void bind_all(const Values&... values) {
        [[maybe_unused]] int index = 0;
        (bind(++index, values), ...);
    }

    /// False when there are no more rows.
    bool step();

    /// The current row: the value itself for one column, a tuple for more. A value of another type
    /// than its column names is an error, and so is NULL unless the column is a `std::optional`.
    template <class... Columns>
    auto row() {
        std::tuple<Columns...> values;
        int index = 0;
        std::apply([&](auto&... value) { (read(index++, value), ...); }, values);
        if constexpr (sizeof...(Columns) == 1) {
            return std::get<0>(std::move(values));
        } else {
            return values;
        }
    }

private:
    void bind(int index, std::nullopt_t);
    void bind(int index, std::int64_t value);
    void bind(int index, Id value);
    void bind(int index, std::string_view text);
    void bind(int index, const Blob& blob);
    void bind_json(int index, const Json& value);
    void bind(int index, const std::same_as<Json> auto& value) { bind_json(index, value); }
    template <class T>
    void bind(int index, const std::optional<T>& value) {
        value ? bind(index, *value) : bind(index, std::nullopt);
    }

    bool is_null(int index);
    void read(int index, std::int64_t& out);
    void read(int index, Id& out);
    void read(int index, double& out);
    void read(int index, std::string& out);
    void read(int index, Blob& out);
    template <class T>
    void read(int index, std::optional<T>& out) {
        if (!is_null(index)) read(index, out.emplace());
    }

    sqlite3_stmt* handle_;
};

template <class... Columns>
using Row = decltype(std::declval<Statement>().row<Columns...>());

/// One SQLite connection, for one thread at a time. Every failure throws `DatabaseError`; so does
/// binding an id that no SQLite integer can hold. A `Json` value is bound as its text.
class Connection {
public:
    enum class Access { read_write, read_only };

    /// Read-write opens create the file; a read-only one refuses every write at once.
    explicit Connection(const Path& path, Access access = Access::read_write);

    /// Runs each statement of `sql`, up to the first that fails.
    void execute_batch(const char* sql);

    /// Returns the number of rows changed.
    template <class... Values>
    std::int64_t execute(std::string_view sql, const Values&... values) {
        Statement statement(prepared(sql));
        statement.bind_all(values...);
        statement.step();
        return changes();
    }

    /// Returns the id of the new row.
    template <class... Values>
    Id insert(std::string_view sql, const Values&... values) {
        if (execute(sql, values...) == 0) throw DatabaseError("Statement inserted no row");
        return last_insert_id();
    }

    template <class... Columns, class... Values>
    std::vector<Row<Columns...>> query(std::string_view sql, const Values&... values) {
        Statement statement(prepared(sql));
        statement.bind_all(values...);
        std::vector<Row<Columns...>> rows;
        while (statement.step()) rows.push_back(statement.row<Columns...>());
        return rows;
    }

    template <class... Columns, class... Values>
    std::optional<Row<Columns...>> query_first(std::string_view sql, const Values&... values) {
        Statement statement(prepared(sql));
        statement.bind_all(values...);
        if (!statement.step()) return std::nullopt;
        return statement.row<Columns...>();
    }

    /// The first row, which must exist.
    template <class... Columns, class... Values>
    Row<Columns...> query_one(std::string_view sql, const Values&... values) {
        auto row = query_first<Columns...>(sql, values...);
        if (!row) throw DatabaseError("Query returned no rows");
        return *std::move(row);
    }

    /// Whether a "SELECT 1 ..." finds a row.
    template <class... Values>
    bool exists(std::string_view sql, const Values&... values) {
        return query_first<std::int64_t>(sql, values...).has_value();
    }

    bool in_transaction() const { return in_transaction_; }

    /// False while SQLite still holds a transaction open, as after a failed rollback.
    bool is_idle() const;

    /// For the writer of a file in WAL mode, in place of SQLite's automatic checkpoint: after each
    /// commit it checkpoints, and once the log is large it rewinds it, so that the next commit
    /// writes it from its start. A reader's snapshot keeps the log from being rewound, so past
    /// 16 MiB each commit tries without waiting, and past 48 MiB one commit waits a moment for the
    /// readers to let go, if `worth_waiting` says that they soon will. Readers never wait for it.
    void bound_write_ahead_log(std::function<bool()> worth_waiting);
    /// The frames that the log held after the last commit.
    int write_ahead_log_frames() const;

private:
    friend class Transaction;

    struct Release {
        void operator()(sqlite3* connection) const;
        void operator()(sqlite3_stmt* statement) const;
    };

    sqlite3_stmt* prepared(std::string_view sql);
    std::int64_t changes() const;
    Id last_insert_id() const;

    std::unique_ptr<sqlite3, Release> handle_;
    std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, Release>, TextHash,
                       std::equal_to<>>
        statements_;
    bool in_transaction_ = false;
    /// What the writer's hook keeps from one commit to the next. Apart, so that it stays where
    /// the hook was told it is when the connection moves.
    struct LogBound {
        std::function<bool()> worth_waiting;
        int frames = 0;
        /// The size at which a commit waits for readers; raised while they hold out.
        int wait_at = 0;
    };
    std::unique_ptr<LogBound> log_bound_;
    static int after_commit(void* bound, sqlite3* connection, const char* schema, int frames);
};

/// Rolls back unless committed. If SQLite itself rolls back part-way, as on a full disk, every
/// later statement and the commit fail, even where the first failure was ignored.
class Transaction {
public:
    /// One that reads before it writes must begin immediately, or another process's write could
    /// fail it without the busy timeout being tried.
    enum class Begin { deferred, immediate };

    explicit Transaction(Connection& db, Begin begin = Begin::deferred);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    /// Returns once the changes are synced to disk.
    void commit();

private:
    Connection& db_;
};

}  // namespace vesk
