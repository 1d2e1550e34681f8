/*
 * Checks the SQLite wrapper on an in-memory database: how values are bound and read, the statement
 * cache, what a failed statement does to a transaction, and a ranking function compared with
 * FTS5's own.
 */
#include "db/connection.hpp"

#include <fmt/format.h>

#include "core/src/error.hpp"
#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

class Sqlite : public testing::Test {
protected:
    // `UNIQUE` gives the transaction tests an insert that fails: the same value again.
    Sqlite() { db.execute_batch("CREATE TABLE t (v UNIQUE)"); }
    std::vector<Id> values() { return db.query<Id>("SELECT v FROM t"); }

    Connection db{":memory:"};
};

TEST_F(Sqlite, KeepsEmptyValuesApartFromNull) {
    // A default `string_view` has a null pointer, which SQLite would bind as NULL if it were
    // passed on as it is.
    EXPECT_EQ(db.query_one<std::string>("SELECT typeof(?1) || typeof(?2) || typeof(?3)",
                                        std::string_view(), Blob{}, std::optional<Id>()),
              "textblobnull");
    EXPECT_THROW(db.query_one<std::string>("SELECT NULL"), DatabaseError);
    // 2^63 is one more than the largest integer SQLite stores.
    EXPECT_THROW(db.query_one<Id>("SELECT ?1", Id{1} << 63), DatabaseError);
}

TEST_F(Sqlite, WorksOnPastTheCapacityOfItsStatementCache) {
    for (Id i = 0; i < 1000; ++i) {
        // After 300 different texts they come round again, so statements are both pushed out and
        // prepared anew.
        ASSERT_EQ(db.query_one<Id>(fmt::format("SELECT {}", i % 300)), i % 300);
    }
}

TEST_F(Sqlite, ATransactionSurvivesAnIgnoredFailure) {
    Transaction tx{db};
    db.execute("INSERT INTO t VALUES (1)");
    // A plain constraint failure undoes only its own statement, so the first row can still be
    // committed.
    EXPECT_FALSE(attempt([&] { db.execute("INSERT INTO t VALUES (1)"); }));
    tx.commit();
    EXPECT_THAT(values(), ElementsAre(1));
}

TEST_F(Sqlite, NothingIsWrittenOnceSqliteHasRolledBack) {
    {
        Transaction tx{db};
        db.execute("INSERT INTO t VALUES (1)");
        // `OR ROLLBACK` ends the transaction inside SQLite while `tx` still lives. A later insert
        // would then commit by itself, so it has to throw.
        ignore_failure([&] { db.execute("INSERT OR ROLLBACK INTO t VALUES (1)"); });
        EXPECT_THROW(db.execute("INSERT INTO t VALUES (2)"), DatabaseError);
        EXPECT_THROW(tx.commit(), DatabaseError);
    }
    EXPECT_THAT(values(), IsEmpty());
}

// A search in steps relies on ranking each exactly as FTS5 ranks one statement over every match.
TEST_F(Sqlite, RanksAMatchGivenItsHitsExactlyAsFts5Does) {
    db.execute_batch(R"(
        CREATE VIRTUAL TABLE f USING fts5(content);
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)
        INSERT INTO f (rowid, content)
        SELECT i, substr('fox fox red fox ', 1 + i % 13) || printf('%.*c', i % 37, 'w')
                  || CASE WHEN i % 3 = 0 THEN ' red fox' ELSE ' a b c d' END FROM n)");
    for (const auto* phrase : {"fox", "red fox", "fox red", "w", "d"}) {
        const auto expression = fmt::format("\"{}\"", phrase);
        // `bm25` weighs a phrase by how many rows match it. `rank_given_hits` is told that number,
        // so it is counted first.
        const auto hits =
            db.query_one<std::int64_t>("SELECT COUNT(*) FROM f WHERE f MATCH ?1", expression);
        ASSERT_GT(hits, 0) << phrase;
        const auto ranks = db.query<double, double>(
            "SELECT bm25(f), rank_given_hits(f, ?2) FROM f WHERE f MATCH ?1", expression, hits);
        ASSERT_EQ(std::ssize(ranks), hits);
        // Compared without tolerance, since a difference in the last bit could change the order of
        // results.
        for (const auto& [fts5, ours] : ranks) ASSERT_EQ(fts5, ours) << phrase;
    }
}

}  // namespace
}  // namespace vesk::test
