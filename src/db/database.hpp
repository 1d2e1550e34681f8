#pragma once

#include <chrono>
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

        Connection& operator*() const { return database_.connection_; }
        Connection* operator->() const { return &database_.connection_; }

    private:
        friend class Database;
        explicit Lock(Database& database) : held_(database.mutex_), database_(database) {}

        std::scoped_lock<std::mutex> held_;
        Database& database_;
    };

    /// A read-only connection lent for one request, inside a read transaction, so that every
    /// statement sees the state committed before its first one ran. Back to the pool when it ends.
    class Reader {
    public:
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        ~Reader();

        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }

        /// A snapshot keeps the write-ahead log from being rewound, so a read made of many steps
        /// calls this between them: once the snapshot is 50 ms old, the next step takes a new
        /// one. Each step is then exact in itself, and sees what was committed before it began.
        void keep_snapshot_short();

    private:
        friend class Database;
        /// Begins the first snapshot; if that fails, the connection is closed with it.
        Reader(Database& database, std::unique_ptr<Connection> connection);
        void begin();

        Database& database_;
        std::unique_ptr<Connection> connection_;
        std::optional<Transaction> transaction_;
        /// Set under the pool's lock, so that the writer can tell how old the snapshots are.
        std::chrono::steady_clock::time_point began_;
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
    /// An idle reader, or null once there is room to open another.
    std::unique_ptr<Connection> take_reader();
    /// Null for one that was closed, which makes room to open another.
    void give_back(std::unique_ptr<Connection> connection);
    /// Whether every snapshot in use is young enough to be taken for one step of a longer read,
    /// and so to end soon.
    bool snapshots_are_young();

    Combiner queued_;
    std::mutex mutex_;
    Connection connection_;

    const Path path_;
    const std::size_t reader_limit_;
    std::mutex readers_mutex_;
    std::condition_variable reader_returned_;
    std::vector<std::unique_ptr<Connection>> idle_readers_;
    std::size_t readers_open_ = 0;
    std::vector<const Reader*> lent_;
};

}  // namespace vesk
