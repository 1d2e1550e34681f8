#include "db/database.hpp"

#include "core/src/error.hpp"

namespace vesk {

/// The text of schema.sql, embedded by the build.
extern const char* const schema_sql;

namespace {

/// 48 MiB of pages of the default size.
constexpr int most_log_frames = 12 * 1024;
constexpr auto longest_wait_for_readers = std::chrono::seconds(30);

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
    db.watch_write_ahead_log();
    run_in_transaction(db, schema_sql);
    backfill_full_text(db);
    migrate_users(db);
    migrate_attachments(db);
    return db;
}

Database::Database(Connection writer, Path path, std::size_t readers)
    : connection_(std::move(writer)),
      path_(std::move(path)),
      reader_limit_(readers),
      rewind_at_(most_log_frames) {}

Database::Lock::~Lock() {
    ignore_failure([&] { database_.keep_log_bounded(); });
}

// Each reader's snapshot keeps the log from being rewound. Readers that overlap without a gap
// would let it grow as long as they go on, so once it is large, new readers wait for the lent
// ones to come back, and the log is checkpointed whole meanwhile.
void Database::keep_log_bounded() {
    const int frames = connection_.write_ahead_log_frames();
    if (frames < rewind_at_) return;

    std::unique_lock held(readers_mutex_);
    rewinding_ = true;
    const bool readers_back = reader_returned_.wait_for(
        held, longest_wait_for_readers, [&] { return idle_readers_.size() == readers_open_; });
    held.unlock();
    const bool rewound = readers_back && attempt([&] {
                                             return connection_.rewind_write_ahead_log();
                                         }).value_or(false);
    held.lock();
    rewinding_ = false;
    held.unlock();
    reader_returned_.notify_all();
    // A reader that outlasts the wait would otherwise hold up every later write as long.
    rewind_at_ = rewound ? most_log_frames : frames + most_log_frames / 4;
}

Database::Reader Database::read() {
    std::unique_lock held(readers_mutex_);
    reader_returned_.wait(held, [&] {
        return !rewinding_ && (!idle_readers_.empty() || readers_open_ < reader_limit_);
    });
    if (!idle_readers_.empty()) {
        auto connection = std::move(idle_readers_.back());
        idle_readers_.pop_back();
        held.unlock();
        return {*this, std::move(connection)};
    }
    ++readers_open_;
    held.unlock();
    try {
        return {*this, std::make_unique<Connection>(path_, Connection::Access::read_only)};
    } catch (...) {
        give_back(nullptr);
        throw;
    }
}

Database::Reader::Reader(Database& database, std::unique_ptr<Connection> connection)
    : database_(database), connection_(std::move(connection)) {
    try {
        transaction_.emplace(*connection_);
    } catch (...) {
        database_.give_back(nullptr);
        throw;
    }
}

Database::Reader::~Reader() {
    transaction_.reset();
    // One that could not end its transaction would fail every later request that took it.
    if (!connection_->is_idle()) connection_.reset();
    database_.give_back(std::move(connection_));
}

/// A null connection is one that was closed, which makes room to open another.
void Database::give_back(std::unique_ptr<Connection> connection) {
    {
        const std::scoped_lock held(readers_mutex_);
        if (connection) {
            idle_readers_.push_back(std::move(connection));
        } else {
            --readers_open_;
        }
    }
    reader_returned_.notify_all();
}

}  // namespace vesk
