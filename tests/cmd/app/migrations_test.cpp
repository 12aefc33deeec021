// The real binary brings the database up to date with db/migrations: at
// start-up (today's schema with the demo content, and minimal databases of
// the required tables) keeping every old row byte for byte, applying nothing
// on the next start, stopping at a broken file with one line, and with
// "-migrate" alone.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "lib/migrate/migrate.h"
#include "lib/mysql/db.h"
#include "tests/support/http/client.h"
#include "tests/support/mariadb/mariadb.h"
#include "tests/support/process/blog_process.h"

namespace {

using namespace std::chrono_literals;
using testsupport::BlogProcess;
using testsupport::SiteRoot;

// The tables every database of the blog has.
const std::vector<std::string> kTables = {"article", "tag", "article_tag"};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

::testing::AssertionResult IsOneLogLine(const std::string& out, const std::string& text_pattern) {
  static const std::string kPrefix = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
  if (std::regex_match(out, std::regex(kPrefix + text_pattern + "\n"))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "standard error was: [" << out << "]";
}

class Migrations : public testsupport::mariadb::DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(testsupport::mariadb::ResetBaseSchema());
    auto pool = mysql::Open(settings().MysqlConfig());
    ASSERT_TRUE(pool) << pool.error().Text();
    db = *pool;
    auto files = migrate::List(std::string(BLOG_SOURCE_DIR) + "/db/migrations");
    ASSERT_TRUE(files) << files.error().Text();
    for (const auto& file : *files) allFiles.push_back(file.name);
    ASSERT_FALSE(allFiles.empty());
  }

  std::map<std::string, std::string> Settings() {
    return {{"APP_PORT", std::to_string(port)}, {"DB_HOST", settings().Host},
            {"DB_PORT", settings().Port},       {"DB_NAME", settings().Name},
            {"DB_USER", settings().User},       {"DB_PASSWORD", settings().Password}};
  }

  // The first column of every row `query` returns, as text.
  std::vector<std::string> Texts(const std::string& query) {
    std::vector<std::string> out;
    auto rows = db->Query(ctx, query);
    EXPECT_TRUE(rows) << rows.error().Text() << "\n" << query;
    if (!rows) return out;
    while (rows->Next()) {
      std::string text;
      EXPECT_TRUE(rows->Scan(text));
      out.push_back(text);
    }
    EXPECT_TRUE(rows->Err());
    return out;
  }

  // The columns of the blog's tables as they are now, in their order.
  using Columns = std::map<std::string, std::vector<std::string>>;
  Columns CurrentColumns() {
    Columns columns;
    for (const std::string& table : kTables) {
      columns[table] = Texts(
          "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()"
          " AND TABLE_NAME = '" +
          table + "' ORDER BY ORDINAL_POSITION");
    }
    return columns;
  }

  // Every row of the blog's tables over `columns`, each value as its hex
  // (or NULL), rows sorted: equal dumps hold the same bytes.
  std::vector<std::string> Dump(const Columns& columns) {
    std::vector<std::string> dump;
    for (const auto& [table, names] : columns) {
      std::string values;
      for (const std::string& name : names) values += ", IFNULL(HEX(`" + name + "`), 'NULL')";
      for (const std::string& row :
           Texts("SELECT CONCAT_WS('|'" + values + ") AS r FROM " + table + " ORDER BY r")) {
        dump.push_back(table + " " + row);
      }
    }
    return dump;
  }

  std::vector<std::string> Recorded() { return Texts("SELECT name FROM schema_migrations ORDER BY name"); }

  // Statements that change tables, counted by the server since it started.
  std::int64_t TableChanges() {
    return SqlInt(
        "SELECT SUM(VARIABLE_VALUE) FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME IN"
        " ('COM_ALTER_TABLE', 'COM_CREATE_TABLE', 'COM_CREATE_INDEX', 'COM_DROP_TABLE', 'COM_DROP_INDEX')");
  }

  bool HasMarkdownColumn() {
    return SqlInt(
               "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()"
               " AND TABLE_NAME = 'article' AND COLUMN_NAME = 'text_markdown' AND IS_NULLABLE = 'YES'") == 1;
  }

  // Starts the server, waits until it listens, and stops it again.
  void StartAndStop() {
    SiteRoot root(Settings());
    BlogProcess blog(root.WorkDir(), {});
    ASSERT_TRUE(blog.WaitListening(port, 20s)) << blog.Stderr();
    EXPECT_EQ(blog.Stderr(), "");
  }

  // The database as it stands starts, gains the new columns and keeps every
  // old value; a second start changes no table.
  void StartsMigratedAndThenAppliesNothing() {
    const Columns old = CurrentColumns();
    const std::vector<std::string> before = Dump(old);
    ASSERT_FALSE(before.empty());
    ASSERT_NO_FATAL_FAILURE(StartAndStop());
    EXPECT_TRUE(HasMarkdownColumn());
    EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE text_markdown IS NOT NULL"), 0);
    EXPECT_EQ(Recorded(), allFiles);
    EXPECT_EQ(Dump(old), before);

    const std::int64_t changes = TableChanges();
    ASSERT_NO_FATAL_FAILURE(StartAndStop());
    EXPECT_EQ(TableChanges(), changes) << "the second start changed a table";
    EXPECT_EQ(Dump(old), before);
  }

  context::Context ctx = context::Background();
  std::shared_ptr<mysql::DB> db;
  std::vector<std::string> allFiles;
  int port = testsupport::FreePort();
};

TEST_F(Migrations, TodaysSchemaWithTheDemoContentKeepsEveryRow) {
  ASSERT_NO_FATAL_FAILURE(Sql(ReadFile(std::string(BLOG_SOURCE_DIR) + "/db/demo.sql")));
  ASSERT_NO_FATAL_FAILURE(StartsMigratedAndThenAppliesNothing());

  // Tables that migrations add are InnoDB and have a primary key.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM information_schema.TABLES t WHERE t.TABLE_SCHEMA = DATABASE()"
                   " AND t.TABLE_NAME NOT IN ('article', 'tag', 'article_tag') AND (t.ENGINE <> 'InnoDB' OR"
                   " NOT EXISTS (SELECT 1 FROM information_schema.TABLE_CONSTRAINTS c WHERE c.TABLE_SCHEMA ="
                   " t.TABLE_SCHEMA AND c.TABLE_NAME = t.TABLE_NAME AND c.CONSTRAINT_TYPE = 'PRIMARY KEY'))"),
            0);
}

TEST_F(Migrations, EveryMigrationCanRunAgain) {
  // Instances that start together may both apply a file before either
  // records it: a second run of every file must change nothing.
  ASSERT_NO_FATAL_FAILURE(Sql(ReadFile(std::string(BLOG_SOURCE_DIR) + "/db/demo.sql")));
  ASSERT_NO_FATAL_FAILURE(StartAndStop());
  const Columns migrated = CurrentColumns();
  const std::vector<std::string> before = Dump(migrated);
  ASSERT_NO_FATAL_FAILURE(Sql("DELETE FROM schema_migrations"));
  ASSERT_NO_FATAL_FAILURE(StartAndStop());
  EXPECT_EQ(Recorded(), allFiles);
  EXPECT_EQ(CurrentColumns(), migrated);
  EXPECT_EQ(Dump(migrated), before);
}

TEST_F(Migrations, MinimalDatabasesOfTheRequiredTablesKeepEveryRow) {
  // The server's mode as a strict installation may set it, so that a table
  // copy would refuse the zero date if the migration ran under it.
  ASSERT_NO_FATAL_FAILURE(
      Sql("SET GLOBAL sql_mode = 'STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE,NO_ENGINE_SUBSTITUTION'"));
  struct RestoreMode {
    ~RestoreMode() { (void)testsupport::mariadb::Exec("SET GLOBAL sql_mode = DEFAULT"); }
  } restore;

  const struct {
    const char* name;
    const char* engine;  // of every table
    const char* articleKeys;
  } variants[] = {
      {"InnoDB", "InnoDB", ""},
      // No instant ADD COLUMN on these: the table is copied.
      {"InnoDB with a FULLTEXT index", "InnoDB", ", FULLTEXT KEY article_words (title, text)"},
      {"MyISAM", "MyISAM", ""},
  };
  for (const auto& v : variants) {
    SCOPED_TRACE(v.name);
    ASSERT_TRUE(testsupport::mariadb::ResetBaseSchema());
    const std::string engine = std::string(" ENGINE=") + v.engine + " DEFAULT CHARSET=utf8mb4";
    // Only the required columns: no key on article, no generated id, the
    // same id twice, a zero publish date, a status of 2, a link to a tag
    // that is gone and a link written twice.
    ASSERT_NO_FATAL_FAILURE(Sql(
        "SET SESSION sql_mode = ''; DROP TABLE article, tag, article_tag;"
        "CREATE TABLE article (id BIGINT NOT NULL, url VARCHAR(255) NOT NULL, publish_time DATETIME NOT NULL,"
        " title VARCHAR(255) NOT NULL, text LONGTEXT NOT NULL, preview_text VARCHAR(255) NULL,"
        " image VARCHAR(255) NULL, meta_keywords VARCHAR(255) NULL, meta_desc VARCHAR(255) NULL,"
        " is_active TINYINT NOT NULL" +
        std::string(v.articleKeys) + ")" + engine +
        ";"
        "CREATE TABLE tag (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY, tag VARCHAR(255) NOT NULL,"
        " url VARCHAR(255) NOT NULL)" +
        engine +
        ";"
        "CREATE TABLE article_tag (article_id BIGINT NOT NULL, tag_id BIGINT NOT NULL)" +
        engine +
        ";"
        "INSERT INTO article VALUES"
        " (7, 'zero', '0000-00-00 00:00:00', 'Нулевая дата', '<p>тело</p>', NULL, NULL, NULL, NULL, 1),"
        " (7, 'twin', '2024-02-29 23:59:59', 'Тот же id', 'x\\0y', 'p', 'i', 'k', 'd', 2);"
        "INSERT INTO tag VALUES (1, 'Тег', 'tag');"
        "INSERT INTO article_tag VALUES (7, 1), (7, 1), (7, 99);"));
    ASSERT_NO_FATAL_FAILURE(StartsMigratedAndThenAppliesNothing());
  }
}

TEST_F(Migrations, ABrokenFileStopsStartUpWithOneLineAndKeepsTheEarlierOnes) {
  SiteRoot root(Settings());
  std::ofstream(root.MigrationsDir() / "9000-broken.sql")
      << "-- a file that the server cannot run\nALTER TABLE article\n  ) broken\n  here";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"-migrate"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    BlogProcess blog(root.WorkDir(), args);
    EXPECT_EQ(blog.Wait(20s), 1);
    EXPECT_TRUE(IsOneLogLine(blog.Stderr(),
                             "migration 9000-broken\\.sql: You have an error in your SQL syntax.*broken.*"));
    EXPECT_EQ(blog.Stdout(), "");
    EXPECT_FALSE(testsupport::Accepts(port));
    EXPECT_EQ(Recorded(), allFiles);
    EXPECT_TRUE(HasMarkdownColumn());
  }
}

TEST_F(Migrations, MigrateAloneAppliesAndExits) {
  // The settings given by -config; the default file names a wrong password.
  auto wrong = Settings();
  wrong["DB_PASSWORD"] = "wrong";
  SiteRoot root(wrong);
  const auto elsewhere = root.Root() / "elsewhere.env";
  {
    std::ofstream env(elsewhere);
    for (const auto& [key, value] : Settings()) env << key << "=" << value << "\n";
  }
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-migrate", "-config", elsewhere.string()},
        std::vector<std::string>{"-config=" + elsewhere.string(), "--migrate"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    BlogProcess blog(root.WorkDir(), args);
    EXPECT_EQ(blog.Wait(20s), 0);
    EXPECT_EQ(blog.Stderr(), "");
    EXPECT_EQ(blog.Stdout(), "");
    EXPECT_EQ(Recorded(), allFiles);
    EXPECT_TRUE(HasMarkdownColumn());
  }
  EXPECT_FALSE(testsupport::Accepts(port));

  // Without -config it reads the default file, and its login fails.
  BlogProcess failing(root.WorkDir(), {"-migrate"});
  EXPECT_EQ(failing.Wait(20s), 1);
  EXPECT_TRUE(IsOneLogLine(failing.Stderr(), ".*Access denied.*"));
}

}  // namespace
