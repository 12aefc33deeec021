#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "lib/mysql/db.h"
#include "tests/support/mariadb/mariadb.h"

namespace {

class TxTest : public testsupport::mariadb::PoolTest {
 protected:
  std::int64_t Tags() { return SqlInt("SELECT COUNT(*) FROM tag"); }
};

TEST_F(TxTest, CommitKeepsEveryStatementAndEndsTheTransaction) {
  auto tx = db->Begin(ctx);
  ASSERT_TRUE(tx) << tx.error().Text();
  ASSERT_TRUE(tx->Exec(ctx, "INSERT INTO tag (tag, url) VALUES (?, ?)", "a", "a"));
  ASSERT_TRUE(tx->Exec(ctx, "INSERT INTO tag (tag, url) VALUES (?, ?)", "b", "b"));
  ASSERT_TRUE(tx->Commit());
  EXPECT_EQ(Tags(), 2);
  EXPECT_FALSE(tx->Commit());
  EXPECT_FALSE(tx->Exec(ctx, "INSERT INTO tag (tag, url) VALUES (?, ?)", "c", "c"));
  EXPECT_EQ(Tags(), 2);
}

TEST_F(TxTest, AnUnfinishedTransactionRollsBackAndItsConnectionIsReused) {
  {
    auto tx = db->Begin(ctx);
    ASSERT_TRUE(tx) << tx.error().Text();
    ASSERT_TRUE(tx->Exec(ctx, "INSERT INTO tag (tag, url) VALUES (?, ?)", "a", "a"));
    // Another connection does not see it before the end...
    EXPECT_EQ(Tags(), 0);
  }
  // ...and nobody sees it after the rollback.
  EXPECT_EQ(Tags(), 0);
  EXPECT_EQ(db->GetStats().Open, db->GetStats().Idle);
  const std::size_t open = db->GetStats().Open;
  ASSERT_TRUE(db->Exec(ctx, "INSERT INTO tag (tag, url) VALUES (?, ?)", "b", "b"));
  EXPECT_EQ(Tags(), 1);
  EXPECT_EQ(db->GetStats().Open, open);  // no new login
}

TEST_F(TxTest, ADuplicateKeyIsItsOwnErrorAndOtherFailuresKeepTheirText) {
  Sql("INSERT INTO tag (tag, url) VALUES ('x', 'x')");
  auto tx = db->Begin(ctx);
  ASSERT_TRUE(tx) << tx.error().Text();
  auto duplicate = tx->Exec(ctx, "INSERT INTO tag (tag, url) VALUES (?, ?)", "y", "x");
  ASSERT_FALSE(duplicate);
  EXPECT_TRUE(duplicate.error().Is(mysql::ErrDuplicateKey)) << duplicate.error().Text();
  auto unknown = tx->Exec(ctx, "INSERT INTO nowhere (a) VALUES (?)", 1);
  ASSERT_FALSE(unknown);
  EXPECT_FALSE(unknown.error().Is(mysql::ErrDuplicateKey));
  EXPECT_NE(unknown.error().Text().find("nowhere"), std::string::npos) << unknown.error().Text();
  ASSERT_TRUE(tx->Rollback());
  EXPECT_EQ(Tags(), 1);
}

// The duplicate key's code must not stick to the connection: a later
// failure the client caught before asking the server is not a duplicate.
TEST_F(TxTest, AFailureAfterADuplicateKeyIsNotADuplicateKey) {
  Sql("INSERT INTO tag (tag, url) VALUES ('x', 'x')");
  auto tx = db->Begin(ctx);
  ASSERT_TRUE(tx) << tx.error().Text();
  auto duplicate = tx->Exec(ctx, "INSERT INTO tag (tag, url) VALUES (?, ?)", "y", "x");
  ASSERT_FALSE(duplicate);
  ASSERT_TRUE(duplicate.error().Is(mysql::ErrDuplicateKey)) << duplicate.error().Text();
  auto miscounted = tx->Exec(ctx, "INSERT INTO tag (tag, url) VALUES (?, ?)", "z");
  ASSERT_FALSE(miscounted);
  EXPECT_FALSE(miscounted.error().Is(mysql::ErrDuplicateKey));
  EXPECT_NE(miscounted.error().Text().find("expected 2 arguments, got 1"), std::string::npos)
      << miscounted.error().Text();
  ASSERT_TRUE(tx->Rollback());
  EXPECT_EQ(Tags(), 1);
}

// Two transactions that lock two rows in opposite order: the server ends
// one of them, and that failure is the distinguished ErrDeadlock.
TEST_F(TxTest, ARealDeadlockIsErrDeadlock) {
  Sql("INSERT INTO tag (id, tag, url) VALUES (1, 'a', 'a'), (2, 'b', 'b')");
  auto first = db->Begin(ctx);
  auto second = db->Begin(ctx);
  ASSERT_TRUE(first && second);
  constexpr std::string_view kRename = "UPDATE tag SET tag = ? WHERE id = ?";
  ASSERT_TRUE(first->Exec(ctx, kRename, "first", 1));
  ASSERT_TRUE(second->Exec(ctx, kRename, "second", 2));
  // Whichever crossing lock comes second closes the cycle.
  error::Expected<mysql::Result> first_crossed;
  std::thread crossing([&] { first_crossed = first->Exec(ctx, kRename, "first", 2); });
  error::Expected<mysql::Result> second_crossed = second->Exec(ctx, kRename, "second", 1);
  crossing.join();
  ASSERT_NE(first_crossed.has_value(), second_crossed.has_value());
  const error::Error& victim = first_crossed ? second_crossed.error() : first_crossed.error();
  EXPECT_TRUE(victim.Is(mysql::ErrDeadlock)) << victim.Text();
  EXPECT_TRUE(mysql::IsLockConflict(victim));
  EXPECT_FALSE(mysql::IsLockConflict(mysql::ErrDuplicateKey));
  (void)first->Rollback();
  (void)second->Rollback();
}

// A write that meets a lock conflict is run again once, from the start,
// whether it is a transaction (Transact) or a statement of its own (Exec):
// one conflict is cured, two come back as the conflict's own error. A
// trigger plays the server's refusal; its count of refusals left sits in a
// MEMORY table, which no rollback undoes.
TEST_F(TxTest, ALockConflictIsRetriedOnceFromTheStart) {
  Sql("CREATE TABLE conflicts (code INT NOT NULL, remaining INT NOT NULL) ENGINE=MEMORY");
  Sql("CREATE TRIGGER tag_conflict BEFORE INSERT ON tag FOR EACH ROW "
      "IF (SELECT remaining FROM conflicts) > 0 THEN "
      "UPDATE conflicts SET remaining = remaining - 1; "
      "IF (SELECT code FROM conflicts) = 1213 THEN "
      "SIGNAL SQLSTATE '40001' SET MYSQL_ERRNO = 1213, MESSAGE_TEXT = 'Deadlock found'; "
      "ELSE SIGNAL SQLSTATE 'HY000' SET MYSQL_ERRNO = 1205, MESSAGE_TEXT = 'Lock wait timeout'; END IF; "
      "END IF");
  const struct {
    int code;
    const error::Error& error;
  } kinds[] = {{1213, mysql::ErrDeadlock}, {1205, mysql::ErrLockWaitTimeout}};
  for (const auto& kind : kinds) {
    for (const int conflicts : {1, 2}) {
      const std::string name = std::to_string(kind.code) + " x" + std::to_string(conflicts);
      const auto arm = [&] {
        Sql("DELETE FROM tag; DELETE FROM article_tag; DELETE FROM conflicts");
        Sql("INSERT INTO conflicts VALUES (" + std::to_string(kind.code) + ", " + std::to_string(conflicts) +
            ")");
      };

      arm();
      int runs = 0;
      auto written = db->Transact(ctx, [&](mysql::Tx& tx) -> error::Expected<int> {
        ++runs;
        ERROR_TRY(tx.Exec(ctx, "INSERT INTO article_tag (article_id, tag_id) VALUES (?, ?)", 1, runs));
        ERROR_TRY(tx.Exec(ctx, "INSERT INTO tag (tag, url) VALUES (?, ?)", "t", "t"));
        return runs;
      });
      EXPECT_EQ(runs, 2) << name;
      if (conflicts == 1) {
        ASSERT_TRUE(written) << name << ": " << written.error().Text();
        EXPECT_EQ(*written, 2) << name;
        // Only the second run's writes are kept.
        EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_tag WHERE tag_id = 2"), 1) << name;
        EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_tag"), 1) << name;
        EXPECT_EQ(Tags(), 1) << name;
      } else {
        ASSERT_FALSE(written) << name;
        EXPECT_TRUE(written.error().Is(kind.error)) << name << ": " << written.error().Text();
        EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_tag"), 0) << name;
        EXPECT_EQ(Tags(), 0) << name;
      }

      arm();
      auto alone = db->Exec(ctx, "INSERT INTO tag (tag, url) VALUES (?, ?)", "t", "t");
      EXPECT_EQ(alone.has_value(), conflicts == 1) << name;
      if (!alone) {
        EXPECT_TRUE(alone.error().Is(kind.error)) << name << ": " << alone.error().Text();
      }
      EXPECT_EQ(Tags(), conflicts == 1 ? 1 : 0) << name;
    }
  }
  EXPECT_EQ(db->GetStats().Open, db->GetStats().Idle);
}

// Any other failure is not run again, and a failed run leaves nothing.
TEST_F(TxTest, TransactCommitsOnSuccessAndRollsBackAnyOtherFailureAtOnce) {
  int runs = 0;
  auto failed = db->Transact(ctx, [&](mysql::Tx& tx) -> error::Expected<void> {
    ++runs;
    ERROR_TRY(tx.Exec(ctx, "INSERT INTO tag (tag, url) VALUES (?, ?)", "a", "a"));
    return error::Fail("given up");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "given up");
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(Tags(), 0);

  auto done = db->Transact(ctx, [&](mysql::Tx& tx) -> error::Expected<void> {
    ERROR_TRY(tx.Exec(ctx, "INSERT INTO tag (tag, url) VALUES (?, ?)", "b", "b"));
    return {};
  });
  ASSERT_TRUE(done) << done.error().Text();
  EXPECT_EQ(Tags(), 1);
}

// A locking read reports how many rows it locked.
TEST_F(TxTest, ALockingReadCountsItsRows) {
  Sql("INSERT INTO tag (id, tag, url) VALUES (1, 'a', 'a'), (2, 'b', 'b')");
  auto tx = db->Begin(ctx);
  ASSERT_TRUE(tx) << tx.error().Text();
  for (const auto& [id, rows] : {std::pair{1, 1}, std::pair{3, 0}}) {
    auto locked = tx->Exec(ctx, "SELECT id FROM tag WHERE id = ? FOR UPDATE", id);
    ASSERT_TRUE(locked) << locked.error().Text();
    EXPECT_EQ(locked->RowsAffected, rows) << id;
  }
  auto all = tx->Exec(ctx, "SELECT id FROM tag WHERE id > ? FOR UPDATE", 0);
  ASSERT_TRUE(all) << all.error().Text();
  EXPECT_EQ(all->RowsAffected, 2);
  ASSERT_TRUE(tx->Commit());
}

}  // namespace
