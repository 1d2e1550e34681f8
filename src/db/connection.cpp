#include "db/connection.hpp"

#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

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

int checkpoint_after_commit(void* log_frames, sqlite3* connection, const char* schema, int frames) {
    *static_cast<int*>(log_frames) = frames;
    if (frames >= checkpoint_frames) {
        sqlite3_wal_checkpoint_v2(connection, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    // The commit has succeeded whatever the checkpoint did; a later one tries again.
    return SQLITE_OK;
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

void Connection::watch_write_ahead_log() {
    log_frames_ = std::make_unique<int>(0);
    sqlite3_wal_hook(handle_.get(), &checkpoint_after_commit, log_frames_.get());
}

int Connection::write_ahead_log_frames() const {
    return log_frames_ ? *log_frames_ : 0;
}

bool Connection::rewind_write_ahead_log() {
    const int code = sqlite3_wal_checkpoint_v2(handle_.get(), nullptr, SQLITE_CHECKPOINT_RESTART,
                                               nullptr, nullptr);
    if (code != SQLITE_OK) return false;
    if (log_frames_) *log_frames_ = 0;
    return true;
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
