// Applying folders of migrations to a real MariaDB: order and records,
// nothing applied twice, the first failure on one line with the earlier
// files kept, a read-only start on an up-to-date database, processes that
// start together, and statements run whatever the server's sql_mode.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lib/migrate/migrate.h"
#include "tests/lib/migrate/temp_dir.h"
#include "tests/support/mariadb/mariadb.h"

namespace {

using Names = std::vector<std::string>;

class Apply : public testsupport::mariadb::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    if (HasFatalFailure()) return;
    // A database that no migration has reached: no schema_migrations yet.
    auto reset = testsupport::mariadb::ResetBaseSchema();
    ASSERT_TRUE(reset) << reset.error().Text();
  }

  Names Recorded() {
    Names names;
    auto rows = db->Query(ctx, "SELECT name FROM schema_migrations ORDER BY name");
    EXPECT_TRUE(rows) << rows.error().Text();
    if (!rows) return names;
    while (rows->Next()) {
      std::string name;
      EXPECT_TRUE(rows->Scan(name));
      names.push_back(name);
    }
    return names;
  }

  migratetest::TempDir dir;
};

TEST_F(Apply, AppliesPendingFilesInOrderOnceEach) {
  dir.Write("0001-note.sql",
            "CREATE TABLE IF NOT EXISTS note (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, body TEXT)");
  // Not idempotent on purpose: a second run would add a second row.
  dir.Write("0002-first-note.sql",
            "-- seed\nINSERT INTO note (body) VALUES ('a;b');\nINSERT INTO note (body) VALUES ('c')");

  auto first = migrate::Apply(*db, ctx, dir.path());
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(*first, (Names{"0001-note.sql", "0002-first-note.sql"}));
  EXPECT_EQ(Recorded(), (Names{"0001-note.sql", "0002-first-note.sql"}));
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM note WHERE body IN ('a;b', 'c')"), 2);

  dir.Write("0003-later.sql", "ALTER TABLE note ADD COLUMN IF NOT EXISTS title TEXT NULL");
  auto second = migrate::Apply(*db, ctx, dir.path());
  ASSERT_TRUE(second) << second.error().Text();
  EXPECT_EQ(*second, Names{"0003-later.sql"});
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM note"), 2);

  auto third = migrate::Apply(*db, ctx, dir.path());
  ASSERT_TRUE(third) << third.error().Text();
  EXPECT_EQ(*third, Names{});
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM note"), 2);

  // The record table is InnoDB with the file name as its key.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
                   " AND TABLE_NAME = 'schema_migrations' AND ENGINE = 'InnoDB'"),
            1);
  EXPECT_EQ(
      SqlInt(
          "SELECT COUNT(*) FROM information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = DATABASE()"
          " AND TABLE_NAME = 'schema_migrations' AND CONSTRAINT_NAME = 'PRIMARY' AND COLUMN_NAME = 'name'"),
      1);
}

TEST_F(Apply, TheFirstFailureIsOneLineAndKeepsTheEarlierFilesRecorded) {
  dir.Write("0001-note.sql", "CREATE TABLE IF NOT EXISTS note (id BIGINT NOT NULL PRIMARY KEY)");
  // The server quotes the statement from the error on, line breaks and all.
  dir.Write("0002-broken.sql",
            "ALTER TABLE note ADD COLUMN IF NOT EXISTS a INT;\nALTER TABLE note\n  ) oops\n  oops");
  dir.Write("0003-after.sql", "CREATE TABLE IF NOT EXISTS after_broken (id BIGINT NOT NULL PRIMARY KEY)");

  auto failed = migrate::Apply(*db, ctx, dir.path());
  ASSERT_FALSE(failed);
  const std::string& text = failed.error().Text();
  EXPECT_TRUE(text.starts_with("migration 0002-broken.sql: You have an error in your SQL syntax")) << text;
  EXPECT_NE(text.find("oops"), std::string::npos) << text;
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_EQ(Recorded(), Names{"0001-note.sql"});
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"
                   " AND TABLE_NAME = 'after_broken'"),
            0);

  // Mended, the next run takes up the failed file (its first statement
  // again, which is why statements are idempotent) and what follows.
  dir.Write(
      "0002-broken.sql",
      "ALTER TABLE note ADD COLUMN IF NOT EXISTS a INT;\nALTER TABLE note ADD COLUMN IF NOT EXISTS b INT");
  auto mended = migrate::Apply(*db, ctx, dir.path());
  ASSERT_TRUE(mended) << mended.error().Text();
  EXPECT_EQ(*mended, (Names{"0002-broken.sql", "0003-after.sql"}));
}

TEST_F(Apply, AnUpToDateDatabaseNeedsOnlyReadingAndWritingRows) {
  dir.Write("0001-note.sql", "CREATE TABLE IF NOT EXISTS note (id BIGINT NOT NULL PRIMARY KEY)");
  ASSERT_TRUE(migrate::Apply(*db, ctx, dir.path()));

  const std::string user = "migrate_rows_only";
  ASSERT_NO_FATAL_FAILURE(Sql("DROP USER IF EXISTS " + user + "; CREATE USER " + user +
                              " IDENTIFIED BY 'pw'; GRANT SELECT, INSERT, UPDATE, DELETE ON " +
                              settings().Name + ".* TO " + user));
  mysql::Config config = settings().MysqlConfig();
  config.User = user;
  config.Password = "pw";
  auto limited = mysql::Open(config);
  ASSERT_TRUE(limited) << limited.error().Text();

  auto nothing = migrate::Apply(**limited, ctx, dir.path());
  ASSERT_TRUE(nothing) << nothing.error().Text();
  EXPECT_EQ(*nothing, Names{});

  // A pending change needs the privileges it uses, and says which it lacks.
  dir.Write("0002-column.sql", "ALTER TABLE note ADD COLUMN IF NOT EXISTS a INT");
  auto refused = migrate::Apply(**limited, ctx, dir.path());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Text().starts_with("migration 0002-column.sql: ALTER command denied"))
      << refused.error().Text();
  Sql("DROP USER " + user);
}

TEST_F(Apply, ProcessesThatStartTogetherBothSucceed) {
  dir.Write("0001-note.sql", "CREATE TABLE IF NOT EXISTS note (id BIGINT NOT NULL PRIMARY KEY)");
  dir.Write("0002-columns.sql",
            "ALTER TABLE note ADD COLUMN IF NOT EXISTS a INT NULL, ADD COLUMN IF NOT EXISTS b TEXT NULL");
  dir.Write("0003-more.sql", "CREATE TABLE IF NOT EXISTS more_notes (id BIGINT NOT NULL PRIMARY KEY)");
  // Several rounds, so that the two runs meet at different steps.
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(testsupport::mariadb::ResetBaseSchema());
    auto other = mysql::Open(settings().MysqlConfig());
    ASSERT_TRUE(other) << other.error().Text();
    error::Expected<Names> mine, theirs;
    {
      std::jthread second([&] { theirs = migrate::Apply(**other, ctx, dir.path()); });
      mine = migrate::Apply(*db, ctx, dir.path());
    }
    ASSERT_TRUE(mine) << mine.error().Text();
    ASSERT_TRUE(theirs) << theirs.error().Text();
    EXPECT_EQ(Recorded(), (Names{"0001-note.sql", "0002-columns.sql", "0003-more.sql"})) << round;
    EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()"
                     " AND TABLE_NAME = 'note'"),
              3)
        << round;
  }
}

TEST_F(Apply, StatementsRunWhateverTheServersSqlMode) {
  // The server's mode as a strict installation may set it; connections
  // opened from now on start with it.
  ASSERT_NO_FATAL_FAILURE(
      Sql("SET GLOBAL sql_mode = 'STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE,NO_ENGINE_SUBSTITUTION'"));
  auto strict = mysql::Open(settings().MysqlConfig());
  ASSERT_TRUE(strict) << strict.error().Text();
  // A table copied on ALTER (MyISAM) holding a zero date, as old rows may.
  ASSERT_NO_FATAL_FAILURE(
      Sql("SET SESSION sql_mode = ''; CREATE TABLE old_rows (d DATETIME NOT NULL) ENGINE=MyISAM;"
          " INSERT INTO old_rows VALUES ('0000-00-00 00:00:00')"));
  dir.Write("0001-column.sql", "ALTER TABLE old_rows ADD COLUMN IF NOT EXISTS note TEXT NULL");
  auto applied = migrate::Apply(**strict, ctx, dir.path());
  Sql("SET GLOBAL sql_mode = DEFAULT");
  ASSERT_TRUE(applied) << applied.error().Text();
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM old_rows WHERE d = '0000-00-00 00:00:00' AND note IS NULL"), 1);
}

}  // namespace
