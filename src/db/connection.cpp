#include "db/connection.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

#include "db/match_rank.hpp"

namespace vesk {
namespace {

constexpr int busy_timeout_ms = 5000;

/// Well above the number of different statements that the service runs.
constexpr std::size_t statement_cache_capacity = 256;

void check(sqlite3* connection, int code) {
    if (code != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(connection));
}

void check(sqlite3_stmt* statement, int code) {
    check(sqlite3_db_handle(statement), code);
}

void expect_type(sqlite3_stmt* statement, int index, int type) {
    if (sqlite3_column_type(statement, index) == type) return;
    throw DatabaseError(
        fmt::format("Invalid type in column {}", sqlite3_column_name(statement, index)));
}

std::string column_bytes(sqlite3_stmt* statement, int index, int type) {
    expect_type(statement, index, type);
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
    return std::string(std::string_view(bytes, sqlite3_column_bytes(statement, index)));
}

void bind_text(sqlite3_stmt* statement, int index, std::string_view text,
               sqlite3_destructor_type lifetime) {
    // A null pointer would bind NULL.
    const char* bytes = text.empty() ? "" : text.data();
    check(statement,
          sqlite3_bind_text64(statement, index, bytes, text.size(), lifetime, SQLITE_UTF8));
}

/// When SQLite's own automatic checkpoint, which the hook below replaces, would run.
constexpr int checkpoint_frames = 1000;
/// Past this size, 16 MiB of pages of the default size, each commit tries to rewind the log.
constexpr int rewind_frames = 4 * 1024;
/// Past this one, 48 MiB, a commit waits for the readers that keep the log from being rewound.
constexpr int most_frames = 12 * 1024;
/// Longer than a snapshot lives when the readers split their work, and short enough for a write.
constexpr auto rewind_patience = std::chrono::milliseconds(400);

/// Whether the checkpoint did all that its mode asks, without waiting for anyone. A restart leaves
/// the log to be written from its start, and takes a moment when no reader needs it.
bool checkpoint(sqlite3* connection, const char* schema, int mode) {
    sqlite3_busy_timeout(connection, 0);
    const int code = sqlite3_wal_checkpoint_v2(connection, schema, mode, nullptr, nullptr);
    sqlite3_busy_timeout(connection, busy_timeout_ms);
    return code == SQLITE_OK;
}

/// Tries again and again rather than waiting in one try: a try waits for the readers it finds,
/// and those that begin meanwhile can keep it from ever being done.
bool rewind_within(sqlite3* connection, const char* schema, std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!checkpoint(connection, schema, SQLITE_CHECKPOINT_RESTART)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
}

}  // namespace

Statement::~Statement() {
    sqlite3_reset(handle_);
    sqlite3_clear_bindings(handle_);
}

bool Statement::step() {
    const int code = sqlite3_step(handle_);
    if (code != SQLITE_ROW && code != SQLITE_DONE) check(handle_, code);
    return code == SQLITE_ROW;
}

void Statement::bind(int index, std::nullopt_t) {
    check(handle_, sqlite3_bind_null(handle_, index));
}

void Statement::bind(int index, std::int64_t value) {
    check(handle_, sqlite3_bind_int64(handle_, index, value));
}

void Statement::bind(int index, Id value) {
    if (!std::in_range<std::int64_t>(value)) {
        throw DatabaseError(fmt::format("{} is out of range for an SQLite integer", value));
    }
    bind(index, static_cast<std::int64_t>(value));
}

void Statement::bind(int index, std::string_view text) {
    bind_text(handle_, index, text, SQLITE_STATIC);
}

void Statement::bind(int index, const Blob& blob) {
    check(handle_,
          sqlite3_bind_blob64(handle_, index, blob.bytes.data(), blob.bytes.size(), SQLITE_STATIC));
}

void Statement::bind_json(int index, const Json& value) {
    bind_text(handle_, index, json_text(value), SQLITE_TRANSIENT);
}

bool Statement::is_null(int index) {
    return sqlite3_column_type(handle_, index) == SQLITE_NULL;
}

void Statement::read(int index, std::int64_t& out) {
    expect_type(handle_, index, SQLITE_INTEGER);
    out = sqlite3_column_int64(handle_, index);
}

void Statement::read(int index, Id& out) {
    std::int64_t value = 0;
    read(index, value);
    out = static_cast<Id>(value);
}

void Statement::read(int index, double& out) {
    expect_type(handle_, index, SQLITE_FLOAT);
    out = sqlite3_column_double(handle_, index);
}

void Statement::read(int index, std::string& out) {
    out = column_bytes(handle_, index, SQLITE_TEXT);
}

void Statement::read(int index, Blob& out) {
    out.bytes = column_bytes(handle_, index, SQLITE_BLOB);
}

void Connection::Release::operator()(sqlite3* connection) const {
    sqlite3_close_v2(connection);
}

void Connection::Release::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

Connection::Connection(const Path& path, Access access) {
    const int flags = (access == Access::read_write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                                    : SQLITE_OPEN_READONLY) |
                      SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    sqlite3* connection = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &connection, flags, nullptr);
    handle_.reset(connection);
    check(connection, code);
    sqlite3_extended_result_codes(connection, 1);
    sqlite3_busy_timeout(connection, busy_timeout_ms);
    add_rank_given_hits(connection);
}

void Connection::execute_batch(const char* sql) {
    check(handle_.get(), sqlite3_exec(handle_.get(), sql, nullptr, nullptr, nullptr));
}

sqlite3_stmt* Connection::prepared(std::string_view sql) {
    // Without this, the rest of a request's statements would each commit on their own.
    if (in_transaction_ && sqlite3_get_autocommit(handle_.get()) != 0) {
        throw DatabaseError("The transaction was rolled back by an earlier failure");
    }
    if (const auto found = statements_.find(sql); found != statements_.end()) {
        return found->second.get();
    }

    if (statements_.size() == statement_cache_capacity) statements_.clear();
    sqlite3_stmt* statement = nullptr;
    check(handle_.get(), sqlite3_prepare_v3(handle_.get(), sql.data(), static_cast<int>(sql.size()),
                                            SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
    statements_[std::string(sql)].reset(statement);
    return statement;
}

// Readers that begin once the whole log has been copied back read the database file alone, so a
// restart needs only those whose snapshots are older to end. The commit has succeeded whatever the
// checkpoint does, and a later one tries again.
int Connection::after_commit(void* bound_pointer, sqlite3* connection, const char* schema,
                             int frames) {
    auto& bound = *static_cast<LogBound*>(bound_pointer);
    bound.frames = frames;
    if (frames < rewind_frames) {
        // The log has been rewound since the last failure, by a restart or by itself.
        bound.wait_at = most_frames;
        if (frames >= checkpoint_frames) checkpoint(connection, schema, SQLITE_CHECKPOINT_PASSIVE);
        return SQLITE_OK;
    }
    // Waiting for a reader that will not soon be done would only hold up the writes meanwhile.
    const bool wait = frames >= bound.wait_at && bound.worth_waiting();
    if (rewind_within(connection, schema, wait ? rewind_patience : std::chrono::milliseconds(0))) {
        bound.frames = 0;
        bound.wait_at = most_frames;
    } else if (wait) {
        // A reader that outlasts the wait would otherwise hold up every later commit as long.
        bound.wait_at = frames + most_frames / 4;
    }
    return SQLITE_OK;
}

void Connection::bound_write_ahead_log(std::function<bool()> worth_waiting) {
    log_bound_ = std::make_unique<LogBound>(
        LogBound{.worth_waiting = std::move(worth_waiting), .wait_at = most_frames});
    sqlite3_wal_hook(handle_.get(), &after_commit, log_bound_.get());
}

int Connection::write_ahead_log_frames() const {
    return log_bound_ ? log_bound_->frames : 0;
}

bool Connection::is_idle() const {
    return sqlite3_get_autocommit(handle_.get()) != 0;
}

std::int64_t Connection::changes() const {
    return sqlite3_changes64(handle_.get());
}

Id Connection::last_insert_id() const {
    return static_cast<Id>(sqlite3_last_insert_rowid(handle_.get()));
}

Transaction::Transaction(Connection& db, Begin begin) : db_(db) {
    db_.execute(begin == Begin::deferred ? "BEGIN DEFERRED" : "BEGIN IMMEDIATE");
    db_.in_transaction_ = true;
}

Transaction::~Transaction() {
    if (!std::exchange(db_.in_transaction_, false)) return;
    sqlite3_exec(db_.handle_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    db_.execute("COMMIT");
    db_.in_transaction_ = false;
}

}  // namespace vesk
