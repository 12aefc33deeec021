/*
 * Checks how values travel between C++ and MariaDB through mysql::DB: reading columns by
 * destination type, binding arguments, reporting errors and releasing connections. A call without
 * arguments uses the text protocol and one with arguments a prepared statement, so many tests run
 * both ways and expect the same outcome. The fixture creates one sample row with id 42, and
 * further rows are added by the test that needs them. Idle and Open counts show whether a finished
 * result gave its connection back.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "lib/mysql/db.h"
#include "tests/support/mariadb/mariadb.h"

namespace {

// Inherits the pool db, the context ctx and the Sql helper used throughout.
class RowsTest : public testsupport::mariadb::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function. Without this check the
    // statements below would run with no working database.
    if (HasFatalFailure()) return;
    Sql(R"sql(
      CREATE TABLE sample (
        id BIGINT NOT NULL, big BIGINT UNSIGNED, s VARCHAR(255), n VARCHAR(255) NULL,
        b0 TINYINT, b1 TINYINT, b2 TINYINT, dt DATETIME, dt3 DATETIME(3), d DATE, body LONGTEXT);
      INSERT INTO sample VALUES (42, 18446744073709551615, 'hello', NULL, 0, 1, 2,
        '2023-01-05 10:00:00', '2023-01-05 10:00:00.125', '2023-01-05', REPEAT('x', 100000));
    )sql");
  }

  // Reads one column of the sample row through the text protocol (no
  // arguments) or a prepared statement (one argument).
  template <class T>
  error::Expected<T> ReadColumn(const std::string& column, bool prepared) {
    T value{};
    auto row = prepared ? db->QueryRow(ctx, "SELECT " + column + " FROM sample WHERE id = ?", 42)
                        : db->QueryRow(ctx, "SELECT " + column + " FROM sample");
    // The error is handed on, not asserted, because many cases expect one and compare its text.
    if (auto read = row.Scan(value); !read) return std::unexpected(read.error());
    return value;
  }
};

using Value = std::variant<std::int64_t, std::string, mysql::NullString, bool>;

// The alternative held by want picks the C++ type to read into, so one column can appear several
// times with different destinations. For an expected failure only that type matters, not the
// value.
struct ColumnCase {
  const char* column;
  Value want;              // the kind of destination and, on success, its value
  const char* error = "";  // a part of the expected error text; empty: success
};

// The unsigned 18446744073709551615 is 2^64 - 1: it can be read as text but exceeds the signed
// 64-bit maximum of 2^63 - 1. NULL is accepted by NullString alone; the other three kinds must
// report it instead of giving an empty value.
TEST_F(RowsTest, ReadsColumnsByKindInBothProtocols) {
  const ColumnCase cases[] = {
      {"id", std::int64_t{42}},
      {"id", std::string("42")},
      {"s", std::string("hello")},
      {"s", mysql::NullString{"hello", true}},
      {"n", mysql::NullString{"", false}},
      {"b0", false},
      {"b1", true},
      {"dt", std::string("2023-01-05 10:00:00")},
      {"dt3", std::string("2023-01-05 10:00:00.125")},
      {"d", std::string("2023-01-05")},
      {"big", std::string("18446744073709551615")},
      {"b2", false, "sql: column index 0 (\"b2\"): value 2 is not a truth value (0 or 1)"},
      {"n", std::string(), "sql: column index 0 (\"n\"): NULL cannot be read into text"},
      {"n", std::int64_t{}, "sql: column index 0 (\"n\"): NULL cannot be read into an integer"},
      {"n", false, "NULL cannot be read into a truth value"},
      {"s", std::int64_t{}, "value \"hello\" is not a 64-bit integer"},
      {"big", std::int64_t{}, "does not fit a 64-bit signed integer"},
  };
  for (bool prepared : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.column) + (prepared ? " prepared" : " text") + " kind " +
                   std::to_string(c.want.index()));
      // visit turns the alternative known at run time into the template argument T. An ASSERT
      // inside the lambda leaves only the lambda, so the remaining cases still run.
      std::visit(
          [&](const auto& want) {
            using T = std::decay_t<decltype(want)>;
            auto got = ReadColumn<T>(c.column, prepared);
            if (*c.error) {
              ASSERT_FALSE(got);
              EXPECT_NE(got.error().Text().find(c.error), std::string::npos) << got.error().Text();
            } else {
              ASSERT_TRUE(got) << got.error().Text();
              EXPECT_EQ(*got, want);
            }
          },
          c.want);
    }
  }
}

// 100000 bytes do not fit a 64 KiB buffer, so a client that cut values at such a size would be
// caught.
TEST_F(RowsTest, ReadsLongValuesWhole) {
  for (bool prepared : {false, true}) {
    auto body = ReadColumn<std::string>("body", prepared);
    ASSERT_TRUE(body) << body.error().Text();
    EXPECT_EQ(*body, std::string(100000, 'x'));
  }
}

// The texts hold quotes, backslashes, wildcards, a NUL byte, multibyte characters and 70000 bytes,
// and are compared byte for byte. The explicit length 8 keeps the part after the NUL.
TEST_F(RowsTest, BoundTextsComeBackByteForByte) {
  const std::string texts[] = {
      "",
      "it's \"quoted\" \\ back\\slash",
      "100% _under_",
      std::string("nul\0byte", 8),
      "эмодзи 😀 и кириллица",
      "'); DROP TABLE sample; --",
      std::string(70000, 'y'),
  };
  for (const auto& text : texts) {
    std::string got;
    auto read = db->QueryRow(ctx, "SELECT ?", text).Scan(got);
    ASSERT_TRUE(read) << read.error().Text();
    EXPECT_EQ(got, text);
  }
  // The table still has its one row, so the DROP TABLE text was handled as data and not run.
  std::int64_t count = 0;
  ASSERT_TRUE(db->QueryRow(ctx, "SELECT COUNT(*) FROM sample").Scan(count));
  EXPECT_EQ(count, 1);
}

// -9000000000 does not fit 32 bits, so a binding narrowed to int would change the sum. INT64_MIN
// covers the lower end of the range, which has no positive counterpart.
TEST_F(RowsTest, BindsIntegersOfEveryWidth) {
  std::int64_t got = 0;
  ASSERT_TRUE(db->QueryRow(ctx, "SELECT ? + ?", std::int64_t{-9000000000}, 1).Scan(got));
  EXPECT_EQ(got, -8999999999);
  ASSERT_TRUE(db->QueryRow(ctx, "SELECT ?", INT64_MIN).Scan(got));
  EXPECT_EQ(got, INT64_MIN);
}

// Callers tell "no row" from a real failure by comparing with ErrNoRows, so the same error object
// must come back in both protocols.
TEST_F(RowsTest, NoRowIsErrNoRowsByIdentity) {
  std::int64_t id = 0;
  for (bool prepared : {false, true}) {
    auto read = prepared ? db->QueryRow(ctx, "SELECT id FROM sample WHERE id = ?", 7).Scan(id)
                         : db->QueryRow(ctx, "SELECT id FROM sample WHERE id = 7").Scan(id);
    ASSERT_FALSE(read);
    EXPECT_TRUE(read.error() == mysql::ErrNoRows);
    EXPECT_EQ(read.error().Text(), "sql: no rows in result set");
  }
  // The same text is not the same error.
  EXPECT_FALSE(error::Error("sql: no rows in result set") == mysql::ErrNoRows);
}

// A bad statement sent with an argument goes through the prepared path, one without through the
// text path; the server's message has to survive both.
TEST_F(RowsTest, FailuresCarryTheServersText) {
  const struct {
    const char* sql;
    bool with_arg;
    const char* part;
  } cases[] = {
      {"SELEC 1", false, "You have an error in your SQL syntax"},
      {"SELEC ?", true, "You have an error in your SQL syntax"},
      {"SELECT nope FROM sample", false, "Unknown column 'nope'"},
      {"SELECT nope FROM sample WHERE id = ?", true, "Unknown column 'nope'"},
  };
  for (const auto& c : cases) {
    std::int64_t id = 0;
    auto read = c.with_arg ? db->QueryRow(ctx, c.sql, 1).Scan(id) : db->QueryRow(ctx, c.sql).Scan(id);
    ASSERT_FALSE(read) << c.sql;
    EXPECT_NE(read.error().Text().find(c.part), std::string::npos) << read.error().Text();
    // A caller that treats ErrNoRows as "not found" must not mistake a broken statement for that.
    EXPECT_FALSE(read.error() == mysql::ErrNoRows);
  }
  // A failed statement leaves its connection usable and in the pool.
  EXPECT_EQ(db->GetStats().Open, db->GetStats().Idle);
  EXPECT_TRUE(db->Ping(ctx));
}

// The statement has two placeholders and gets one value; it must be refused, not run with the
// second left unset.
TEST_F(RowsTest, ArgumentCountMustMatchThePlaceholders) {
  auto done = db->Exec(ctx, "UPDATE sample SET s = ? WHERE id = ?", "x");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().Text(), "sql: expected 2 arguments, got 1");
}

// Extra columns are an error, not silently dropped, so a changed SELECT list shows up at its Scan.
TEST_F(RowsTest, ScanNeedsOneDestinationPerColumn) {
  std::int64_t id = 0;
  auto read = db->QueryRow(ctx, "SELECT id, s FROM sample").Scan(id);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().Text(), "sql: the row has 2 columns, Scan got 1 destinations");
}

TEST_F(RowsTest, ExecReportsChangedRowsAndNewKeys) {
  ASSERT_NO_FATAL_FAILURE(Sql("CREATE TABLE counter (id BIGINT AUTO_INCREMENT PRIMARY KEY, v INT)"));
  auto added = db->Exec(ctx, "INSERT INTO counter (v) VALUES (?), (?)", 1, 2);
  ASSERT_TRUE(added) << added.error().Text();
  EXPECT_EQ(added->RowsAffected, 2);
  // For an insert of several rows the server reports the first generated key, here 1 for keys 1
  // and 2.
  EXPECT_EQ(added->LastInsertID, 1);
  auto changed = db->Exec(ctx, "UPDATE counter SET v = v + 1");
  ASSERT_TRUE(changed) << changed.error().Text();
  EXPECT_EQ(changed->RowsAffected, 2);
  // Matching no row is a success with a count of 0, so callers have to look at RowsAffected to
  // notice it.
  auto none = db->Exec(ctx, "DELETE FROM counter WHERE id = ?", 99);
  ASSERT_TRUE(none) << none.error().Text();
  EXPECT_EQ(none->RowsAffected, 0);
}

TEST_F(RowsTest, RowsGiveTheirConnectionBackOnEveryWayOut) {
  // Row 2 has a NULL s on purpose: scanning it into a std::string is the read failure used below.
  ASSERT_NO_FATAL_FAILURE(Sql("INSERT INTO sample (id, s) VALUES (1, 'a'), (2, NULL), (3, 'c')"));
  for (bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "prepared" : "text");
    // Ids 1, 2 and 3 are below 10 and 42 is not, so both forms give three rows in a fixed order.
    auto query = [&] {
      return prepared ? db->Query(ctx, "SELECT id, s FROM sample WHERE id < ? ORDER BY id", 10)
                      : db->Query(ctx, "SELECT id, s FROM sample WHERE id < 10 ORDER BY id");
    };
    // Read to the end: released when Next says there is no more.
    {
      auto rows = query();
      ASSERT_TRUE(rows) << rows.error().Text();
      int seen = 0;
      while (rows->Next()) ++seen;
      EXPECT_EQ(seen, 3);
      // Err() is true when reading ended without an error. Next gives false at the end and on
      // failure alike, so this check tells them apart.
      EXPECT_TRUE(rows->Err());
      EXPECT_EQ(db->GetStats().Idle, db->GetStats().Open);
    }
    // A read failure on the second row, then Close with rows left unread.
    {
      auto rows = query();
      ASSERT_TRUE(rows);
      std::int64_t id = 0;
      std::string s;
      ASSERT_TRUE(rows->Next());
      ASSERT_TRUE(rows->Scan(id, s));
      ASSERT_TRUE(rows->Next());
      EXPECT_FALSE(rows->Scan(id, s));
      // A failed Scan does not release the result: its connection stays taken until Close, which
      // is why idle is one short.
      EXPECT_EQ(db->GetStats().Idle, db->GetStats().Open - 1);
      EXPECT_TRUE(rows->Close());
      EXPECT_EQ(db->GetStats().Idle, db->GetStats().Open);
    }
    // Dropped without a look at any row.
    { ASSERT_TRUE(query()); }
    EXPECT_EQ(db->GetStats().Idle, db->GetStats().Open);
    // And the connection is in step for the next statement.
    std::int64_t count = 0;
    ASSERT_TRUE(db->QueryRow(ctx, "SELECT COUNT(*) FROM sample").Scan(count));
    // The sample row plus the three added here. Unread rows left on the connection would have
    // disturbed this answer.
    EXPECT_EQ(count, 4);
  }
  // Both rounds ran on a single connection, so none was lost or replaced on the way.
  EXPECT_EQ(db->GetStats().Open, 1u);
}

}  // namespace
