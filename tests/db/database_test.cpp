#include "db/database.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <source_location>
#include <thread>

#include "tests/harness/process.hpp"
#include "tests/support/matchers.hpp"
#include "tests/support/sqlite_faults.hpp"

namespace vesk::test {
namespace {

class Readers : public testing::Test {
protected:
    Readers() { db.lock()->execute("INSERT INTO workspaces (name, data) VALUES ('w', '{}')"); }

    static std::int64_t workspaces(Connection& connection) {
        return connection.query_one<std::int64_t>("SELECT COUNT(*) FROM workspaces");
    }

    void add_workspace() {
        db.lock()->execute("INSERT INTO workspaces (name, data) VALUES ('more', '{}')");
    }

    /// Runs `work` beside two threads whose readers overlap, so that some snapshot is always open.
    void beside_overlapping_readers(const std::function<void()>& work) {
        const auto overlap = [this](const std::stop_token& stop, std::chrono::milliseconds delay) {
            std::this_thread::sleep_for(delay);
            while (!stop.stop_requested()) {
                const auto reader = db.read();
                workspaces(*reader);
                std::this_thread::sleep_for(20ms);
            }
        };
        const std::jthread first(overlap, 0ms);
        const std::jthread second(overlap, 10ms);
        work();
    }

    using Lent = std::unique_ptr<Database::Reader>;

    /// `db.read()` on a thread of its own, so that a test can see it wait. A reader cannot move,
    /// so it is made in place, which `std::make_unique` cannot do.
    std::future<Lent> read_aside() {
        return std::async(std::launch::async, [this] {
            return Lent(new Database::Reader(db.read()));  // NOLINT(modernize-make-unique)
        });
    }

    /// A pool that has lost count can leave a reader waiting for good, and the waiting thread
    /// would keep the test from ever ending. So a wait past any reasonable time ends the program.
    static Lent lent_within(std::future<Lent> lent,
                            std::source_location where = std::source_location::current()) {
        if (lent.wait_for(10s) == std::future_status::timeout) {
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                << "No reader was lent within 10 s";
            std::fflush(stdout);
            std::_Exit(EXIT_FAILURE);
        }
        return lent.get();
    }

    TempDir dir;
    Database db{open_database(dir / "palisk.db"), dir / "palisk.db", 2};
};

TEST_F(Readers, RefuseEveryWrite) {
    const auto reader = db.read();
    EXPECT_THROW(reader->execute("INSERT INTO workspaces (name, data) VALUES ('x', '{}')"),
                 DatabaseError);
    EXPECT_THROW(reader->execute("CREATE TABLE t (v)"), DatabaseError);
    EXPECT_EQ(workspaces(*reader), 1);
}

TEST_F(Readers, EachSeesOneStateFromItsFirstStatementToItsEnd) {
    {
        const auto reader = db.read();
        EXPECT_EQ(workspaces(*reader), 1);
        add_workspace();
        EXPECT_EQ(workspaces(*reader), 1);
    }
    EXPECT_EQ(workspaces(*db.read()), 2);
    EXPECT_EQ(workspaces(*db.lock()), 2);
}

TEST_F(Readers, ReadBesideAnOpenWrite) {
    std::atomic<bool> written = false;
    std::atomic<bool> read = false;
    std::jthread writer([&] {
        const auto db_lock = db.lock();
        Transaction tx{*db_lock};
        db_lock->execute("INSERT INTO workspaces (name, data) VALUES ('uncommitted', '{}')");
        written = true;
        written.notify_one();
        read.wait(false);
        tx.commit();
    });
    written.wait(false);
    EXPECT_EQ(workspaces(*db.read()), 1);
    read = true;
    read.notify_one();
    writer.join();
    EXPECT_EQ(workspaces(*db.read()), 2);
}

TEST_F(Readers, NoMoreAreLentThanTheLimitAndAWaiterGetsTheNextReturned) {
    std::atomic<bool> lent_third = false;
    std::jthread waiter;
    {
        const auto first = db.read();
        const auto second = db.read();
        waiter = std::jthread([&] {
            const auto third = db.read();
            lent_third = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(lent_third);
    }
    waiter.join();
    EXPECT_TRUE(lent_third);
}

TEST_F(Readers, ABeginThatFailsOnANewReaderLeavesTheLimitAsItWas) {
    {
        const FailingPrepare fault("BEGIN DEFERRED");
        EXPECT_THROW(lent_within(read_aside()), DatabaseError);
    }
    auto first = lent_within(read_aside());
    const auto second = lent_within(read_aside());
    auto third = read_aside();
    EXPECT_EQ(third.wait_for(100ms), std::future_status::timeout);
    first.reset();
    EXPECT_TRUE(lent_within(std::move(third)));
}

TEST_F(Readers, ManyThreadsReadWhileOneWrites) {
    constexpr int writes = 100;
    std::atomic<bool> written = false;
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            std::int64_t seen = 0;
            while (!written) {
                const auto now = workspaces(*db.read());
                EXPECT_GE(now, seen);
                seen = now;
            }
        });
    }
    for (int i = 0; i < writes; ++i) add_workspace();
    written = true;
    threads.clear();
    EXPECT_EQ(workspaces(*db.read()), writes + 1);
}

// Each reader's snapshot keeps the log from being rewound, so readers that always overlap would
// let it grow as long as they go on.
TEST_F(Readers, ThatAlwaysOverlapLeaveTheLogBounded) {
    db.lock()->execute_batch("PRAGMA synchronous = OFF; CREATE TABLE blobs (b)");
    beside_overlapping_readers([&] {
        const std::string blob(256UL * 1024, 'x');
        for (int i = 0; i < 400; ++i) {
            db.lock()->execute("INSERT INTO blobs VALUES (?1)", Blob{blob});
        }
    });
    EXPECT_LT(std::filesystem::file_size(dir / "palisk.db-wal"), 56UL << 20);
}

// A reader that outlasts a commit's wait for a rewind raises the size at which the next commit
// waits, or every commit would wait as long. Once the log has come back, so must that size.
TEST_F(Readers, ThatOutlastAWaitForARewindRaiseTheBoundUntilTheLogComesBack) {
    constexpr int bound = 12 * 1024;  // frames of 4 KiB: 48 MiB
    db.lock()->execute_batch("PRAGMA synchronous = OFF; CREATE TABLE blobs (b)");
    const Blob blob{std::string(256UL * 1024, 'x')};
    int frames = db.lock()->write_ahead_log_frames();
    int one_commit = 0;
    const auto write = [&] {
        const auto writer = db.lock();
        writer->execute("INSERT INTO blobs VALUES (?1)", blob);
        one_commit = std::max(one_commit, writer->write_ahead_log_frames() - frames);
        return frames = writer->write_ahead_log_frames();
    };
    {
        const RefusedRestarts refused;
        {
            const auto outlasting = db.read();
            workspaces(*outlasting);
            while (frames <= bound + 2 * one_commit) {
                const int before = frames;
                ASSERT_GT(write(), before) << "the log was rewound beside a snapshot that needs it";
            }
        }
        // With the snapshot gone, the next restart copies the whole log back and is refused. The
        // commit after it then writes the log from its start by itself, where a rewind shows 0.
        const int before = frames;
        ASSERT_GT(write(), before);
        ASSERT_THAT(write(), testing::AllOf(testing::Gt(0), testing::Le(one_commit)));
    }

    // Beside readers that always overlap, only a commit that waits can rewind the log.
    int most = 0;
    beside_overlapping_readers([&] {
        for (int i = 0; i < 320; ++i) most = std::max(most, write());
    });
    EXPECT_LE(most, bound + one_commit);
}

// A read that keeps one snapshot for all its work may last seconds, and waiting for it would stop
// the writes as long.
TEST_F(Readers, ThatKeepOneSnapshotLongAreNotWaitedFor) {
    constexpr int bound = 12 * 1024;  // frames of 4 KiB: 48 MiB
    db.lock()->execute_batch("PRAGMA synchronous = OFF; CREATE TABLE blobs (b)");
    const Blob blob{std::string(256UL * 1024, 'x')};
    const auto write = [&] {
        const auto writer = db.lock();
        writer->execute("INSERT INTO blobs VALUES (?1)", blob);
        return writer->write_ahead_log_frames();
    };
    {
        const auto long_read = db.read();
        workspaces(*long_read);
        std::this_thread::sleep_for(300ms);
        for (int frames = 0; frames <= bound + 1024;) {
            const auto began = std::chrono::steady_clock::now();
            frames = write();
            ASSERT_LT(std::chrono::steady_clock::now() - began, 300ms) << "at " << frames;
        }
    }
    EXPECT_EQ(write(), 0) << "the first commit after the read rewinds the log";
}

}  // namespace
}  // namespace vesk::test
