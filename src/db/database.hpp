#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "core/src/combiner.hpp"
#include "db/connection.hpp"

namespace vesk {

/// Opens the file, creating what is missing and migrating what an earlier release wrote.
Connection open_database(const Path& path);

/// The service's connections to one file. The one read-write connection can be reached only by
/// holding its lock. Beside it, a pool of read-only connections serves requests that only read: in
/// WAL mode they run beside the writer and beside each other, each on a snapshot of its own.
class Database {
public:
    class Lock {
    public:
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock();

        Connection& operator*() const { return database_.connection_; }
        Connection* operator->() const { return &database_.connection_; }

    private:
        friend class Database;
        explicit Lock(Database& database) : held_(database.mutex_), database_(database) {}

        std::scoped_lock<std::mutex> held_;
        Database& database_;
    };

    /// A read-only connection lent for one request, inside one read transaction, so that every
    /// statement sees the state committed before its first one ran. Back to the pool when it ends.
    class Reader {
    public:
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        ~Reader();

        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }

    private:
        friend class Database;
        Reader(Database& database, std::unique_ptr<Connection> connection);

        Database& database_;
        std::unique_ptr<Connection> connection_;
        std::optional<Transaction> transaction_;
    };

    /// `readers` is how many read-only connections may be open at once; they open as needed.
    Database(Connection writer, Path path, std::size_t readers);

    /// The writer. Not re-entrant.
    [[nodiscard]] Lock lock() { return Lock(*this); }

    /// Waits while every reader is lent. Take one at a time, and never while holding `lock()`.
    [[nodiscard]] Reader read();

    /// `work(*lock())` for the write that many requests make at once. Those that queue up run back
    /// to back on one thread, which keeps the disk busy; each is still its own transaction.
    template <class Work>
    auto run_queued(Work work) {
        return queued_.run([&] { return work(*lock()); });
    }

private:
    /// Under the lock.
    void keep_log_bounded();
    void give_back(std::unique_ptr<Connection> connection);

    Combiner queued_;
    std::mutex mutex_;
    Connection connection_;

    const Path path_;
    const std::size_t reader_limit_;
    std::mutex readers_mutex_;
    std::condition_variable reader_returned_;
    std::vector<std::unique_ptr<Connection>> idle_readers_;
    std::size_t readers_open_ = 0;
    /// While set, no reader is lent, so that the log can be rewound.
    bool rewinding_ = false;
    /// The size of the log, in frames, at which the next release of the lock rewinds it.
    int rewind_at_;
};

}  // namespace vesk
