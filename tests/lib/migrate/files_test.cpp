// Cutting migration files into statements, and finding them in their folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/migrate/migrate.h"
#include "tests/lib/migrate/temp_dir.h"

namespace {

using Statements = std::vector<std::string>;

TEST(SplitStatements, CutsAtSemicolonsOutsideQuotesAndComments) {
  const struct {
    const char* name;
    std::string sql;
    // The expected pieces in order, without the semicolons that ended them.
    Statements want;
  } cases[] = {
      {"one, no semicolon",
       "ALTER TABLE a ADD COLUMN IF NOT EXISTS b INT",
       {"ALTER TABLE a ADD COLUMN IF NOT EXISTS b INT"}},
      {"two, blanks trimmed",
       "  CREATE TABLE a (x INT);\n\n  DROP TABLE b ;  \n",
       {"CREATE TABLE a (x INT)", "DROP TABLE b"}},
      {"empty and blank pieces", ";; \n ;", {}},
      {"nothing", "", {}},
      {"leading comments dropped",
       "-- what it is for\n# and why\n/* a block */ CREATE TABLE a (x INT);",
       {"CREATE TABLE a (x INT)"}},
      {"a trailing comment only", "CREATE TABLE a (x INT);\n-- the end\n", {"CREATE TABLE a (x INT)"}},
      {"comments inside stay",
       "CREATE TABLE a ( -- one; two\n x INT /* ; */)",
       {"CREATE TABLE a ( -- one; two\n x INT /* ; */)"}},
      {"semicolons in strings",
       "INSERT INTO a VALUES ('x;y', \"p;q\", 'it''s;'); SELECT 1",
       {"INSERT INTO a VALUES ('x;y', \"p;q\", 'it''s;')", "SELECT 1"}},
      {"an escaped backslash does not escape the quote",
       "SELECT 'a\\\\'; SELECT 2",
       {"SELECT 'a\\\\'", "SELECT 2"}},
      {"an escaped quote does not end a string",
       "SELECT 'a\\';b'; SELECT 2",
       {"SELECT 'a\\';b'", "SELECT 2"}},
      {"semicolons in names",
       "CREATE TABLE `a;b` (`c;` INT); SELECT 1",
       {"CREATE TABLE `a;b` (`c;` INT)", "SELECT 1"}},
      {"-- needs a blank after it", "SELECT 1--2;SELECT 3", {"SELECT 1--2", "SELECT 3"}},
      {"executable comments are statement text",
       "/*!50100 SELECT 1 */; /*M!100100 SELECT 2 */",
       {"/*!50100 SELECT 1 */", "/*M!100100 SELECT 2 */"}},
      {"an open string runs to the end", "SELECT 'a; b", {"SELECT 'a; b"}},
      {"an open comment runs to the end", "SELECT 1; /* a; b", {"SELECT 1"}},
  };
  for (const auto& c : cases) {
    // Compares the number, order and exact text of the pieces; a mismatch is reported under its
    // name and the remaining rows still run.
    EXPECT_EQ(migrate::SplitStatements(c.sql), c.want) << c.name;
  }
}

// The files are written as 10, 2, 1, so the order in which they were created cannot pass for the
// right one. A name that does not end in .sql, such as README.md or the .orig copy, is skipped and
// not refused.
TEST(List, OrdersByNumberAndIgnoresOtherFiles) {
  migratetest::TempDir dir;
  dir.Write("0010-tenth.sql", "SELECT 10");
  dir.Write("0002-second-step.sql", "SELECT 2");
  dir.Write("0001-first.sql", "SELECT 1");
  dir.Write("README.md", "notes");
  dir.Write("0003-draft.sql.orig", "SELECT 3");
  auto files = migrate::List(dir.path());
  ASSERT_TRUE(files) << files.error().Text();
  std::vector<std::string> names;
  for (const auto& f : *files) {
    names.push_back(f.name);
    EXPECT_EQ(f.path, dir.path() / f.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"0001-first.sql", "0002-second-step.sql", "0010-tenth.sql"}));
}

TEST(List, RefusesMisnamedFilesSharedNumbersAndMissingFolders) {
  // Each name breaks the pattern in its own way: too few digits, an underscore, a capital, nothing
  // after the hyphen, a doubled hyphen, a trailing hyphen, five digits, no number at all.
  for (const char* bad : {"1-short.sql", "0001_under.sql", "0001-Upper.sql", "0001-.sql", "0001-a--b.sql",
                          "0001-trailing-.sql", "00001-five.sql", "schema.sql"}) {
    // A new folder for each name, so that the message can only be about that one.
    migratetest::TempDir dir;
    // A well-named neighbour shows that one bad name refuses the whole folder instead of being
    // left out of the list.
    dir.Write("0002-fine.sql", "SELECT 1");
    dir.Write(bad, "SELECT 1");
    auto files = migrate::List(dir.path());
    ASSERT_FALSE(files) << bad;
    EXPECT_EQ(files.error().Text(),
              std::string("migrations: ") + bad + " is not named NNNN-what.sql (lower case)");
  }

  // Both names are valid by themselves; only the number 0001 they share is refused, and the
  // message gives them in name order.
  migratetest::TempDir shared;
  shared.Write("0001-one.sql", "SELECT 1");
  shared.Write("0001-other.sql", "SELECT 1");
  auto clash = migrate::List(shared.path());
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().Text(), "migrations: 0001-one.sql and 0001-other.sql share a number");

  // A missing folder is an error that names the path, not an empty list.
  auto missing = migrate::List("/nonexistent/migrations");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "migrations: /nonexistent/migrations: No such file or directory");
}

}  // namespace
