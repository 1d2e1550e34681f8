#pragma once

#include <mutex>

#include "core/src/combiner.hpp"
#include "db/connection.hpp"

namespace vesk {

/// Opens the file, creating what is missing and migrating what an earlier release wrote.
Connection open_database(const Path& path);

/// The service's one connection, which can be reached only by holding its lock.
class Database {
public:
    class Lock {
    public:
        Connection& operator*() const { return connection_; }
        Connection* operator->() const { return &connection_; }

    private:
        friend class Database;
        explicit Lock(Database& database)
            : held_(database.mutex_), connection_(database.connection_) {}

        std::scoped_lock<std::mutex> held_;
        Connection& connection_;
    };

    explicit Database(Connection connection) : connection_(std::move(connection)) {}

    /// Not re-entrant.
    [[nodiscard]] Lock lock() { return Lock(*this); }

    /// `work(*lock())` for the write that many requests make at once. Those that queue up run back
    /// to back on one thread, which keeps the disk busy; each is still its own transaction.
    template <class Work>
    auto run_queued(Work work) {
        return queued_.run([&] { return work(*lock()); });
    }

private:
    Combiner queued_;
    std::mutex mutex_;
    Connection connection_;
};

}  // namespace vesk
