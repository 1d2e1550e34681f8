#include "db/database.hpp"

#include <algorithm>

#include "core/src/error.hpp"

namespace vesk {

/// The text of schema.sql, embedded by the build.
extern const char* const schema_sql;

namespace {

/// How long a reader's snapshot may live before its next step takes a new one.
constexpr auto snapshot_lifetime = std::chrono::milliseconds(50);
/// Older than any step of a read that keeps its snapshots short, so a snapshot older than this
/// belongs to a read that takes one for all its work, and may last as long as that does.
constexpr auto young_snapshot = std::chrono::milliseconds(250);

void run_in_transaction(Connection& db, const char* sql) {
    Transaction tx{db};
    db.execute_batch(sql);
    tx.commit();
}

/// A broken index only makes search incomplete, so nothing here may stop the service.
void backfill_full_text(Connection& db) {
    const auto count = [&](std::string_view sql) {
        return attempt([&] { return db.query_one<std::int64_t>(sql); }).value_or(0);
    };
    if (count("SELECT COUNT(*) FROM messages_fts") >= count("SELECT COUNT(*) FROM messages")) {
        return;
    }
    ignore_failure([&] {
        db.execute(R"(
            INSERT OR IGNORE INTO messages_fts(rowid, content)
            SELECT id, json_extract(data, '$.content') FROM messages
            WHERE json_valid(data) AND json_extract(data, '$.deleted_at') IS NULL
              AND id NOT IN (SELECT rowid FROM messages_fts))");
    });
}

bool has_column(Connection& db, std::string_view table, std::string_view column) {
    return db.exists("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2", table, column);
}

void migrate_users(Connection& db) {
    if (!has_column(db, "users", "alias")) {
        run_in_transaction(db, "ALTER TABLE users ADD COLUMN alias TEXT DEFAULT '';");
    }
    if (!has_column(db, "users", "external_id")) {
        run_in_transaction(db, R"(
ALTER TABLE users ADD COLUMN external_id TEXT DEFAULT '';
CREATE UNIQUE INDEX IF NOT EXISTS idx_users_external_id ON users(external_id) WHERE external_id != '';
)");
    }
}

void migrate_attachments(Connection& db) {
    // SQLite cannot drop a NOT NULL, so the table is rebuilt. It takes the id counter along.
    if (db.exists(R"(SELECT 1 FROM pragma_table_info('attachments')
                     WHERE name = 'message_id' AND "notnull" = 1)")) {
        run_in_transaction(db, R"(
CREATE TABLE IF NOT EXISTS attachments_new (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    message_id INTEGER,
    data TEXT NOT NULL,
    created_at TEXT DEFAULT (datetime('now'))
);
INSERT INTO attachments_new SELECT * FROM attachments;
UPDATE sqlite_sequence
SET seq = (SELECT max(seq) FROM sqlite_sequence WHERE name IN ('attachments', 'attachments_new'))
WHERE name = 'attachments_new';
DROP TABLE attachments;
ALTER TABLE attachments_new RENAME TO attachments;
CREATE INDEX IF NOT EXISTS idx_attachments_message ON attachments(message_id);
)");
    }
    if (!has_column(db, "attachments", "canvas_id")) {
        run_in_transaction(db, R"(
ALTER TABLE attachments ADD COLUMN canvas_id INTEGER;
CREATE INDEX IF NOT EXISTS idx_attachments_canvas_id ON attachments(canvas_id) WHERE canvas_id IS NOT NULL;
)");
    }
}

}  // namespace

// The file records no version: each migration sees from the columns whether it is still needed.
Connection open_database(const Path& path) {
    make_directories(path.parent_path());
    Connection db(path);
    db.execute_batch(R"(
        PRAGMA journal_mode = WAL;
        PRAGMA foreign_keys = ON;
        PRAGMA busy_timeout = 5000;)");
    run_in_transaction(db, schema_sql);
    backfill_full_text(db);
    migrate_users(db);
    migrate_attachments(db);
    return db;
}

Database::Database(Connection writer, Path path, std::size_t readers)
    : connection_(std::move(writer)), path_(std::move(path)), reader_limit_(readers) {
    connection_.bound_write_ahead_log([this] { return snapshots_are_young(); });
}

Database::Reader Database::read() {
    auto connection = take_reader();
    try {
        if (!connection) {
            connection = std::make_unique<Connection>(path_, Connection::Access::read_only);
        }
        return {*this, std::move(connection)};
    } catch (...) {
        give_back(nullptr);
        throw;
    }
}

std::unique_ptr<Connection> Database::take_reader() {
    std::unique_lock held(readers_mutex_);
    reader_returned_.wait(held,
                          [&] { return !idle_readers_.empty() || readers_open_ < reader_limit_; });
    if (idle_readers_.empty()) {
        ++readers_open_;
        return nullptr;
    }
    auto connection = std::move(idle_readers_.back());
    idle_readers_.pop_back();
    return connection;
}

void Database::give_back(std::unique_ptr<Connection> connection) {
    {
        const std::scoped_lock held(readers_mutex_);
        if (connection) {
            idle_readers_.push_back(std::move(connection));
        } else {
            --readers_open_;
        }
    }
    reader_returned_.notify_one();
}

bool Database::snapshots_are_young() {
    const auto oldest_young = std::chrono::steady_clock::now() - young_snapshot;
    const std::scoped_lock held(readers_mutex_);
    return std::ranges::all_of(
        lent_, [&](const Reader* reader) { return reader->began_ >= oldest_young; });
}

Database::Reader::Reader(Database& database, std::unique_ptr<Connection> connection)
    : database_(database), connection_(std::move(connection)) {
    begin();
    const std::scoped_lock held(database_.readers_mutex_);
    database_.lent_.push_back(this);
}

void Database::Reader::begin() {
    transaction_.emplace(*connection_);
    const std::scoped_lock held(database_.readers_mutex_);
    began_ = std::chrono::steady_clock::now();
}

void Database::Reader::keep_snapshot_short() {
    if (std::chrono::steady_clock::now() - began_ < snapshot_lifetime) return;
    transaction_.reset();
    begin();
}

Database::Reader::~Reader() {
    transaction_.reset();
    {
        const std::scoped_lock held(database_.readers_mutex_);
        std::erase(database_.lent_, this);
    }
    // One that could not end its transaction would fail every later request that took it.
    if (!connection_->is_idle()) connection_.reset();
    database_.give_back(std::move(connection_));
}

}  // namespace vesk
