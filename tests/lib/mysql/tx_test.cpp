#include <gtest/gtest.h>

#include <string>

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

}  // namespace
