#include "db/connection.hpp"

#include <fmt/format.h>

#include "core/src/error.hpp"
#include "tests/support/matchers.hpp"

namespace vesk::test {
namespace {

class Sqlite : public testing::Test {
protected:
    Sqlite() { db.execute_batch("CREATE TABLE t (v UNIQUE)"); }
    std::vector<Id> values() { return db.query<Id>("SELECT v FROM t"); }

    Connection db{":memory:"};
};

TEST_F(Sqlite, KeepsEmptyValuesApartFromNull) {
    EXPECT_EQ(db.query_one<std::string>("SELECT typeof(?1) || typeof(?2) || typeof(?3)",
                                        std::string_view(), Blob{}, std::optional<Id>()),
              "textblobnull");
    EXPECT_THROW(db.query_one<std::string>("SELECT NULL"), DatabaseError);
    EXPECT_THROW(db.query_one<Id>("SELECT ?1", Id{1} << 63), DatabaseError);
}

TEST_F(Sqlite, WorksOnPastTheCapacityOfItsStatementCache) {
    for (Id i = 0; i < 1000; ++i) {
        ASSERT_EQ(db.query_one<Id>(fmt::format("SELECT {}", i % 300)), i % 300);
    }
}

TEST_F(Sqlite, ATransactionSurvivesAnIgnoredFailure) {
    Transaction tx{db};
    db.execute("INSERT INTO t VALUES (1)");
    EXPECT_FALSE(attempt([&] { db.execute("INSERT INTO t VALUES (1)"); }));
    tx.commit();
    EXPECT_THAT(values(), ElementsAre(1));
}

TEST_F(Sqlite, NothingIsWrittenOnceSqliteHasRolledBack) {
    {
        Transaction tx{db};
        db.execute("INSERT INTO t VALUES (1)");
        ignore_failure([&] { db.execute("INSERT OR ROLLBACK INTO t VALUES (1)"); });
        EXPECT_THROW(db.execute("INSERT INTO t VALUES (2)"), DatabaseError);
        EXPECT_THROW(tx.commit(), DatabaseError);
    }
    EXPECT_THAT(values(), IsEmpty());
}

}  // namespace
}  // namespace vesk::test
