#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lib/mysql/db.h"
#include "tests/support/mariadb/mariadb.h"

namespace {

using testsupport::mariadb::DatabaseTest;

// Every test of this binary runs against its own server one after the
// other, so the server's global counters move only with what a test does.
class StatementReuseTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (HasFatalFailure()) return;
    // Reads the server's counters through the text protocol, which prepares nothing.
    auto opened = mysql::Open(settings().MysqlConfig());
    ASSERT_TRUE(opened) << opened.error().Text();
    observer = *opened;
    Sql(R"sql(
      CREATE TABLE note (id BIGINT NOT NULL PRIMARY KEY, body LONGTEXT NULL);
      INSERT INTO note VALUES (1, 'one'), (2, NULL), (3, REPEAT('long ', 20000)), (4, '');
    )sql");
  }

  std::shared_ptr<mysql::DB> OpenDB(const mysql::Options& options = {}) {
    auto db = mysql::Open(settings().MysqlConfig(), options);
    EXPECT_TRUE(db) << db.error().Text();
    return db ? *db : nullptr;
  }

  std::int64_t GlobalStatus(const char* name) {
    std::string variable, value;
    auto read =
        observer->QueryRow(ctx, std::string("SHOW GLOBAL STATUS LIKE '") + name + "'").Scan(variable, value);
    EXPECT_TRUE(read) << name << ": " << (read ? "" : read.error().Text());
    return read ? std::stoll(value) : -1;
  }
  std::int64_t Prepares() { return GlobalStatus("Com_stmt_prepare"); }
  std::int64_t OpenStatements() { return GlobalStatus("Prepared_stmt_count"); }
  // Com_stmt_prepare counts the server's own prepares of a statement whose
  // table changed too; these are the client's alone.
  std::int64_t ClientPrepares() { return Prepares() - GlobalStatus("Com_stmt_reprepare"); }
  // The open statements once they have fallen to at most want: a statement
  // closed (which has no reply) or one of a session that ended is freed a
  // little later. The last count after 2 s.
  std::int64_t OpenStatementsSettledAt(std::int64_t want) {
    std::int64_t count = OpenStatements();
    for (int tries = 0; tries < 100 && count > want; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      count = OpenStatements();
    }
    return count;
  }

  // The body of note id through a prepared statement; "<NULL>" for NULL.
  std::string Body(mysql::DB& db, std::int64_t id) {
    mysql::NullString body;
    auto read = db.QueryRow(ctx, "SELECT body FROM note WHERE id = ?", id).Scan(body);
    if (!read) return "<" + read.error().Text() + ">";
    return body.Valid ? body.String : "<NULL>";
  }

  context::Context ctx = context::Background();
  std::shared_ptr<mysql::DB> observer;
};

TEST_F(StatementReuseTest, RepeatedCallsPrepareEachTextOncePerConnection) {
  auto db = OpenDB();
  ASSERT_TRUE(db);
  const std::int64_t before = Prepares();
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(Body(*db, 1), "one");
    auto changed = db->Exec(ctx, "UPDATE note SET id = id WHERE id = ?", i);
    ASSERT_TRUE(changed) << changed.error().Text();
  }
  EXPECT_EQ(Prepares() - before, 2);
  EXPECT_EQ(OpenStatementsSettledAt(2), 2);
  EXPECT_EQ(db->GetStats().Connects, 1u);
}

TEST_F(StatementReuseTest, ConcurrentCallsPrepareAtMostOncePerConnectionAndText) {
  auto db = OpenDB();
  ASSERT_TRUE(db);
  db->SetMaxIdleConns(4);
  const std::int64_t before = Prepares();
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        const std::int64_t id = (t + i) % 4 + 1;
        const std::string want = id == 1 ? "one" : id == 2 ? "<NULL>" : id == 4 ? "" : "long ";
        const std::string got = Body(*db, id);
        if (id == 3 ? !got.starts_with(want) || got.size() != 100000 : got != want) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  const auto stats = db->GetStats();
  EXPECT_LE(Prepares() - before, static_cast<std::int64_t>(stats.Connects));
  EXPECT_LE(OpenStatementsSettledAt(static_cast<std::int64_t>(stats.Open)),
            static_cast<std::int64_t>(stats.Open));
}

TEST_F(StatementReuseTest, ReusedStatementsBindEachCallsValues) {
  auto db = OpenDB();
  ASSERT_TRUE(db);
  const std::string long_text(300'000, 'q');
  // One statement text written and read again with values of every shape:
  // a long text after a short one must not reuse the short one's buffers.
  const std::vector<std::pair<std::int64_t, std::string>> values = {
      {10, "short"}, {11, long_text}, {12, ""}, {13, std::string("nul\0byte", 8)}, {14, "ещё"}, {15, "x"}};
  for (const auto& [id, text] : values) {
    auto added = db->Exec(ctx, "INSERT INTO note VALUES (?, ?)", id, text);
    ASSERT_TRUE(added) << added.error().Text();
  }
  for (int round = 0; round < 2; ++round) {
    for (const auto& [id, text] : values) EXPECT_EQ(Body(*db, id), text) << id;
    EXPECT_EQ(Body(*db, 2), "<NULL>");
    EXPECT_EQ(Body(*db, 3).size(), 100'000u);
    EXPECT_EQ(Body(*db, 99), "<" + mysql::ErrNoRows.Text() + ">");
  }
  // Bound ints and texts in turn into the same "?" of one statement.
  for (int round = 0; round < 3; ++round) {
    std::string got;
    auto as_int = db->QueryRow(ctx, "SELECT CONCAT('<', ?, '>')", 42).Scan(got);
    ASSERT_TRUE(as_int) << as_int.error().Text();
    EXPECT_EQ(got, "<42>");
    auto as_text = db->QueryRow(ctx, "SELECT CONCAT('<', ?, '>')", long_text).Scan(got);
    ASSERT_TRUE(as_text) << as_text.error().Text();
    EXPECT_EQ(got, "<" + long_text + ">");
  }
}

TEST_F(StatementReuseTest, RowsLeftUnreadAreDrainedBeforeTheStatementIsReused) {
  auto db = OpenDB({.MaxOpenConns = 1});
  ASSERT_TRUE(db);
  const char* sql = "SELECT id, body FROM note WHERE id >= ? ORDER BY id";
  for (int round = 0; round < 3; ++round) {
    {
      auto rows = db->Query(ctx, sql, 1);
      ASSERT_TRUE(rows) << rows.error().Text();
      ASSERT_TRUE(rows->Next());  // three rows left unread, one of them long
    }
    auto rows = db->Query(ctx, sql, 3);
    ASSERT_TRUE(rows) << rows.error().Text();
    std::vector<std::int64_t> ids;
    while (rows->Next()) {
      std::int64_t id = 0;
      mysql::NullString body;
      ASSERT_TRUE(rows->Scan(id, body));
      ids.push_back(id);
    }
    ASSERT_TRUE(rows->Err()) << rows->Err().error().Text();
    EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 4}));
  }
  // A failed read (NULL into text) also leaves the statement usable.
  std::string body;
  EXPECT_FALSE(db->QueryRow(ctx, "SELECT body FROM note WHERE id = ?", 2).Scan(body));
  EXPECT_EQ(Body(*db, 1), "one");
  EXPECT_EQ(db->GetStats().Connects, 1u);
}

TEST_F(StatementReuseTest, OpenRowsKeepTheirStatementAndConnection) {
  const char* sql = "SELECT id FROM note WHERE id >= ? ORDER BY id";
  auto read_all = [&](mysql::Rows& rows) {
    std::vector<std::int64_t> ids;
    std::int64_t id = 0;
    while (rows.Next()) {
      if (!rows.Scan(id)) return std::vector<std::int64_t>{-1};
      ids.push_back(id);
    }
    return ids;
  };
  {
    // The same text while the first rows are open runs on a second connection.
    auto db = OpenDB();
    ASSERT_TRUE(db);
    auto first = db->Query(ctx, sql, 1);
    ASSERT_TRUE(first) << first.error().Text();
    ASSERT_TRUE(first->Next());
    auto second = db->Query(ctx, sql, 2);
    ASSERT_TRUE(second) << second.error().Text();
    EXPECT_EQ(db->GetStats().Open, 2u);
    EXPECT_EQ(read_all(*second), (std::vector<std::int64_t>{2, 3, 4}));
    EXPECT_EQ(read_all(*first), (std::vector<std::int64_t>{2, 3, 4}));
  }
  {
    // With one connection the second call waits for the first rows to close.
    auto db = OpenDB({.MaxOpenConns = 1, .WaitTimeout = std::chrono::milliseconds(100)});
    ASSERT_TRUE(db);
    auto first = db->Query(ctx, sql, 1);
    ASSERT_TRUE(first) << first.error().Text();
    ASSERT_TRUE(first->Next());
    EXPECT_FALSE(db->Query(ctx, sql, 2));
    EXPECT_EQ(read_all(*first), (std::vector<std::int64_t>{2, 3, 4}));
    auto again = db->Query(ctx, sql, 3);
    ASSERT_TRUE(again) << again.error().Text();
    EXPECT_EQ(read_all(*again), (std::vector<std::int64_t>{3, 4}));
  }
}

TEST_F(StatementReuseTest, ChangedTableIsPreparedAgainAndTheCallSucceeds) {
  struct Change {
    const char* name;
    const char* sql;
    int columns;  // of SELECT * afterwards
  };
  const Change changes[] = {
      {"column added", "ALTER TABLE note ADD COLUMN extra INT NOT NULL DEFAULT 7", 3},
      {"column type changed", "ALTER TABLE note MODIFY extra VARCHAR(10) NOT NULL DEFAULT 'seven'", 3},
      {"column dropped", "ALTER TABLE note DROP COLUMN extra", 2},
      {"table made anew",
       "DROP TABLE note; CREATE TABLE note (id BIGINT PRIMARY KEY, body TEXT, more TEXT, most TEXT);"
       "INSERT INTO note VALUES (1, 'one', 'a', 'b')",
       4},
  };
  auto db = OpenDB();
  ASSERT_TRUE(db);
  auto columns = [&] {
    auto rows = db->Query(ctx, "SELECT * FROM note WHERE id = ?", 1);
    if (!rows) return -1000;
    if (!rows->Next()) return -1;
    std::vector<std::string> cells(4);
    std::vector<mysql::Dest> dests;
    for (std::size_t n = 4; n > 0; --n) {
      dests.clear();
      for (std::size_t i = 0; i < n; ++i) dests.emplace_back(&cells[i]);
      // Only the right number of destinations scans.
      if (rows->ScanInto(dests)) return static_cast<int>(n);
    }
    return 0;
  };
  ASSERT_EQ(columns(), 2);
  ASSERT_EQ(Body(*db, 1), "one");
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    ASSERT_NO_FATAL_FAILURE(Sql(change.sql));
    const std::int64_t before = ClientPrepares();
    EXPECT_EQ(columns(), change.columns);
    EXPECT_EQ(Body(*db, 1), "one");
    // At most the one prepare of the statement whose columns changed; the
    // server prepares the others again by itself.
    EXPECT_LE(ClientPrepares() - before, 1);
    const std::int64_t settled = Prepares();
    EXPECT_EQ(columns(), change.columns);
    EXPECT_EQ(Body(*db, 1), "one");
    EXPECT_EQ(Prepares(), settled);
  }
  EXPECT_EQ(db->GetStats().Connects, 1u);
}

TEST_F(StatementReuseTest, EachConnectionKeepsAtMostItsBoundLeastRecentlyUsedOut) {
  for (const std::size_t bound : {std::size_t{4}, std::size_t{64}}) {
    SCOPED_TRACE(bound);
    auto db = OpenDB({.MaxPreparedPerConn = bound});
    ASSERT_TRUE(db);
    const int texts = static_cast<int>(bound) + 16;
    auto run = [&](int n) {
      std::int64_t got = 0;
      auto read = db->QueryRow(ctx, "SELECT ? + " + std::to_string(n), 1000).Scan(got);
      return read && got == 1000 + n;
    };
    const std::int64_t start = Prepares();
    for (int round = 0; round < 2; ++round) {
      for (int n = 0; n < texts; ++n) ASSERT_TRUE(run(n)) << n;
    }
    EXPECT_EQ(OpenStatementsSettledAt(static_cast<std::int64_t>(bound)), static_cast<std::int64_t>(bound));
    // In order, each text was evicted before its turn came again.
    EXPECT_EQ(Prepares() - start, 2 * texts);
    // The most recent bound texts are kept; the oldest one is not.
    const std::int64_t before = Prepares();
    for (int n = texts - static_cast<int>(bound); n < texts; ++n) ASSERT_TRUE(run(n)) << n;
    EXPECT_EQ(Prepares() - before, 0);
    ASSERT_TRUE(run(0));
    EXPECT_EQ(Prepares() - before, 1);
    EXPECT_EQ(OpenStatementsSettledAt(static_cast<std::int64_t>(bound)), static_cast<std::int64_t>(bound));
  }
  EXPECT_EQ(OpenStatementsSettledAt(0), 0);  // closing the pools closed them all
}

TEST_F(StatementReuseTest, ServersCapOnOpenStatementsClosesKeptOnesFirst) {
  auto db = OpenDB();
  ASSERT_TRUE(db);
  ASSERT_NO_FATAL_FAILURE(Sql("SET GLOBAL max_prepared_stmt_count = 3"));
  bool all_read = true;
  for (int round = 0; round < 2; ++round) {
    for (int n = 0; n < 5; ++n) {
      std::int64_t got = 0;
      auto read = db->QueryRow(ctx, "SELECT ? * " + std::to_string(n), 2).Scan(got);
      EXPECT_TRUE(read) << n << ": " << (read ? "" : read.error().Text());
      all_read = all_read && read && got == 2 * n;
    }
  }
  Sql("SET GLOBAL max_prepared_stmt_count = DEFAULT");
  EXPECT_TRUE(all_read);
  EXPECT_LE(OpenStatementsSettledAt(3), 3);
}

TEST_F(StatementReuseTest, NoBoundPreparesAndClosesPerCall) {
  auto db = OpenDB({.MaxPreparedPerConn = 0});
  ASSERT_TRUE(db);
  const std::int64_t before = Prepares();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Body(*db, 1), "one");
  EXPECT_EQ(Prepares() - before, 5);
  EXPECT_EQ(OpenStatementsSettledAt(0), 0);
}

TEST_F(StatementReuseTest, KilledConnectionTakesItsStatementsWithIt) {
  auto db = OpenDB();
  ASSERT_TRUE(db);
  std::int64_t id = 0;
  ASSERT_TRUE(db->QueryRow(ctx, "SELECT CONNECTION_ID() + ?", 0).Scan(id));
  EXPECT_EQ(Body(*db, 1), "one");
  EXPECT_EQ(OpenStatementsSettledAt(2), 2);
  auto killed = observer->Exec(ctx, "KILL " + std::to_string(id));
  ASSERT_TRUE(killed) << killed.error().Text();
  std::int64_t sessions = 1;
  for (int tries = 0; tries < 100 && sessions != 0; ++tries) {
    auto read = observer
                    ->QueryRow(ctx, "SELECT COUNT(*) FROM information_schema.processlist WHERE id = " +
                                        std::to_string(id))
                    .Scan(sessions);
    ASSERT_TRUE(read) << read.error().Text();
    if (sessions != 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The idle connection is found closed and replaced; its statements are
  // prepared anew on the next one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Body(*db, 1), "one");
  EXPECT_EQ(db->GetStats().Connects, 2u);
  EXPECT_EQ(db->GetStats().Open, 1u);
  EXPECT_EQ(OpenStatementsSettledAt(1), 1);
}

}  // namespace
