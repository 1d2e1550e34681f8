/*
 * Makes chosen SQLite calls of this process fail on demand. The guard classes arm and disarm
 * faults held in globals, and the wrapped SQLite functions consult these before they pass a call
 * on. The globals are guarded by a mutex or atomic, as a test may arm a fault while other threads
 * use the database.
 */
#include "tests/support/sqlite_faults.hpp"

#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>

#include <sqlite3.h>

namespace vesk::test {
namespace {

std::mutex faults_mutex;
std::optional<std::string> failing_sql;
std::atomic<bool> refusing_restarts = false;

// Disarms the fault as it takes it, under one lock, so a single preparation fails even if two
// threads prepare the same text at once.
bool take_failing(std::string_view sql) {
    const std::scoped_lock held(faults_mutex);
    if (failing_sql != sql) return false;
    failing_sql.reset();
    return true;
}

}  // namespace

FailingPrepare::FailingPrepare(std::string sql) {
    const std::scoped_lock held(faults_mutex);
    failing_sql = std::move(sql);
}

FailingPrepare::~FailingPrepare() {
    const std::scoped_lock held(faults_mutex);
    // Clears a fault that was not met, which would otherwise fail a later test.
    failing_sql.reset();
}

RefusedRestarts::RefusedRestarts() {
    refusing_restarts = true;
}

RefusedRestarts::~RefusedRestarts() {
    refusing_restarts = false;
}

}  // namespace vesk::test

// The linker sends the program's calls to these, and their calls of __real_* to SQLite. The
// linker chooses the names.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {

int __real_sqlite3_prepare_v3(sqlite3* db, const char* sql, int bytes, unsigned int flags,
                              sqlite3_stmt** statement, const char** tail);
int __real_sqlite3_wal_checkpoint_v2(sqlite3* db, const char* schema, int mode, int* log,
                                     int* done);

int __wrap_sqlite3_prepare_v3(sqlite3* db, const char* sql, int bytes, unsigned int flags,
                              sqlite3_stmt** statement, const char** tail) {
    // A negative byte count means that the text runs to its terminating null; otherwise it need
    // not have one.
    const std::string_view text = bytes < 0 ? std::string_view(sql) : std::string_view(sql, bytes);
    if (vesk::test::take_failing(text)) {
        *statement = nullptr;
        return SQLITE_NOMEM;
    }
    return __real_sqlite3_prepare_v3(db, sql, bytes, flags, statement, tail);
}

int __wrap_sqlite3_wal_checkpoint_v2(sqlite3* db, const char* schema, int mode, int* log,
                                     int* done) {
    // SQLite's modes are ordered: passive and full come below restart, truncate above it. The
    // first two pass through even while restarts are refused.
    if (mode < SQLITE_CHECKPOINT_RESTART || !vesk::test::refusing_restarts) {
        return __real_sqlite3_wal_checkpoint_v2(db, schema, mode, log, done);
    }
    // A passive checkpoint copies what it can without waiting for readers. An error of its own is
    // reported as it is, and success becomes busy.
    const int code =
        __real_sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, log, done);
    return code == SQLITE_OK ? SQLITE_BUSY : code;
}

}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier)
