/*
 * Exercises the connection pool behind mysql::DB against a real MariaDB server: when it connects,
 * what it keeps idle, how calls wait at the cap, and what happens to broken connections. Tests
 * hold a connection by keeping a mysql::Rows alive and give it back by closing or dropping it.
 * GetStats and the server's own connection ids then show whether a connection was reused, replaced
 * or closed. Several tests depend on timing and leave wide margins around their limits.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lib/mysql/db.h"
#include "lib/mysql/errors.h"
#include "tests/support/mariadb/mariadb.h"

namespace {

using testsupport::mariadb::DatabaseTest;

// Tests open their own pool through OpenDB, so the counters start at zero and exact values can be
// compared.
class PoolTest : public DatabaseTest {
 protected:
  // A failure here is recorded without ending the test, and the result is null. Callers therefore
  // assert on the pointer before using it.
  std::shared_ptr<mysql::DB> OpenDB(const mysql::Options& options = {}) {
    auto db = mysql::Open(settings().MysqlConfig(), options);
    EXPECT_TRUE(db) << db.error().Text();
    return db ? *db : nullptr;
  }

  // Tells which server session served the call: equal ids mean the same connection. Scan finishes
  // the row, so the connection is back in the pool on return.
  std::int64_t ConnectionID(mysql::DB& db) {
    std::int64_t id = 0;
    auto read = db.QueryRow(ctx, "SELECT CONNECTION_ID()").Scan(id);
    EXPECT_TRUE(read) << read.error().Text();
    return id;
  }

  context::Context ctx = context::Background();
};

TEST_F(PoolTest, PingOpensOneConnectionAndKeepsItIdle) {
  auto db = OpenDB();
  ASSERT_TRUE(db);
  EXPECT_EQ(db->GetStats().Open, 0u);
  auto ping = db->Ping(ctx);
  ASSERT_TRUE(ping) << ping.error().Text();
  EXPECT_EQ(db->GetStats().Open, 1u);
  EXPECT_EQ(db->GetStats().Idle, 1u);
}

TEST_F(PoolTest, EmptyHostIsLocalhostOverTcpWithUtf8mb4GeneralCi) {
  auto config = settings().MysqlConfig();
  config.Host = "";
  auto db = mysql::Open(config);
  ASSERT_TRUE(db) << db.error().Text();
  std::string host, collation, charset;
  // Asks the server how it sees this very session, which shows the transport and character set
  // really in use instead of the client's settings.
  auto read = (*db)
                  ->QueryRow(ctx,
                             "SELECT host, @@collation_connection, @@character_set_connection "
                             "FROM information_schema.processlist WHERE id = CONNECTION_ID()")
                  .Scan(host, collation, charset);
  ASSERT_TRUE(read) << read.error().Text();
  // A Unix socket client shows as "localhost"; a TCP one as address:port.
  EXPECT_TRUE(host.starts_with("127.0.0.1:") || host.starts_with("::1:")) << host;
  EXPECT_EQ(collation, "utf8mb4_general_ci");
  EXPECT_EQ(charset, "utf8mb4");
}

TEST_F(PoolTest, KeepsAtMostTwoIdleConnections) {
  auto db = OpenDB();
  ASSERT_TRUE(db);
  {
    // Rows that have not been read to the end keep their connection, so five results held at once
    // need five connections. When the vector is destroyed they all come back; two stay idle and
    // three are closed.
    std::vector<mysql::Rows> open;
    for (int i = 0; i < 5; ++i) {
      auto rows = db->Query(ctx, "SELECT 1 UNION SELECT 2");
      ASSERT_TRUE(rows) << rows.error().Text();
      open.push_back(std::move(*rows));
    }
    EXPECT_EQ(db->GetStats().Open, 5u);
    EXPECT_EQ(db->GetStats().Idle, 0u);
  }
  EXPECT_EQ(db->GetStats().Open, 2u);
  EXPECT_EQ(db->GetStats().Idle, 2u);
}

TEST_F(PoolTest, ReusesAnIdleConnection) {
  auto db = OpenDB();
  ASSERT_TRUE(db);
  const auto first = ConnectionID(*db);
  EXPECT_EQ(ConnectionID(*db), first);
  EXPECT_EQ(db->GetStats().Open, 1u);
  // Connects counts connections made over the pool's life, while Open counts those existing now.
  // Both at 1 show that the second call made no new one.
  EXPECT_EQ(db->GetStats().Connects, 1u);
}

TEST_F(PoolTest, MaxIdleConnsBoundsTheIdleOnes) {
  auto db = OpenDB();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->Ping(ctx));
  // Lowering the limit closes the surplus idle connection at once, not at its next use.
  db->SetMaxIdleConns(0);
  EXPECT_EQ(db->GetStats().Open, 0u);
  const auto first = ConnectionID(*db);
  EXPECT_NE(ConnectionID(*db), first);
  EXPECT_EQ(db->GetStats().Open, 0u);
  // One connection for the ping and one for each of the two ConnectionID calls, as none was kept
  // in between.
  EXPECT_EQ(db->GetStats().Connects, 3u);
}

TEST_F(PoolTest, DropsAnIdleConnectionTheServerClosed) {
  auto db = OpenDB();
  ASSERT_TRUE(db);
  const auto killed = ConnectionID(*db);
  // The kill goes through the fixture's helper, not this pool. A fatal failure inside a helper
  // only leaves that helper, so the macro is needed to stop the test here.
  ASSERT_NO_FATAL_FAILURE(Sql("KILL " + std::to_string(killed)));
  // Give the server a moment to close the socket.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto next = ConnectionID(*db);
  EXPECT_NE(next, killed);
  // The dead connection has been replaced, not merely added to: it no longer counts as open.
  EXPECT_EQ(db->GetStats().Open, 1u);
}

TEST_F(PoolTest, DropsAConnectionLostDuringAQuery) {
  auto db = OpenDB();
  ASSERT_TRUE(db);
  const auto victim = ConnectionID(*db);
  // The delay lets the query below start first, on the idle connection whose id was just read.
  std::thread killer([victim] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    (void)testsupport::mariadb::Exec("KILL " + std::to_string(victim));
  });
  // SLEEP returns 0 after a full sleep and 1 when interrupted, so a successful read of 1 is also a
  // valid outcome of the kill.
  std::int64_t slept = 0;
  auto read = db->QueryRow(ctx, "SELECT SLEEP(20)").Scan(slept);
  // Joined before the assertions, since destroying a thread that is still joinable ends the
  // program.
  killer.join();
  // Either the client lost the connection or the server reported the kill;
  // both leave nothing broken in the pool.
  ASSERT_FALSE(read && slept == 0);
  EXPECT_NE(ConnectionID(*db), victim);
  EXPECT_EQ(db->GetStats().Open, 1u);
}

// Needs no server. These values guard against a default of "no limit", with which a stuck server
// could block a call forever.
TEST(PoolOptions, DefaultsBoundEveryWait) {
  const mysql::Options o;
  EXPECT_EQ(o.ConnectTimeout, std::chrono::seconds(5));
  EXPECT_EQ(o.ReadTimeout, std::chrono::seconds(30));
  EXPECT_EQ(o.WriteTimeout, std::chrono::seconds(30));
  EXPECT_EQ(o.MaxOpenConns, 64u);
  EXPECT_EQ(o.MaxIdleConns, 2u);
  EXPECT_EQ(o.WaitTimeout, std::chrono::seconds(30));
}

TEST_F(PoolTest, AtTheCapACallWaitsBoundedThenFails) {
  mysql::Options options;
  options.MaxOpenConns = 2;
  options.WaitTimeout = std::chrono::milliseconds(300);
  auto db = OpenDB(options);
  ASSERT_TRUE(db);
  std::vector<mysql::Rows> held;
  for (int i = 0; i < 2; ++i) {
    auto rows = db->Query(ctx, "SELECT 1 UNION SELECT 2");
    ASSERT_TRUE(rows) << rows.error().Text();
    held.push_back(std::move(*rows));
  }
  // Without a deadline, and with one later than the wait limit.
  const context::Context contexts[] = {ctx, context::WithTimeout(std::chrono::hours(1))};
  // The shorter limit wins, so both calls give up after the pool's 300 ms. The lower bound of 250
  // ms leaves room for timer inaccuracy, the upper one for a slow machine.
  for (const auto& waiting : contexts) {
    const auto start = std::chrono::steady_clock::now();
    auto third = db->Query(waiting, "SELECT 1");
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(third);
    EXPECT_NE(third.error().Text().find("no free connection"), std::string::npos) << third.error().Text();
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LT(waited, std::chrono::seconds(3));
  }
  EXPECT_EQ(db->GetStats().Open, 2u);
  // One for each context; the pool has not grown beyond its cap meanwhile.
  EXPECT_EQ(db->GetStats().WaitTimeouts, 2u);
}

TEST_F(PoolTest, BeyondTheWaitingCallsACallIsRefusedAtOnce) {
  mysql::Options options;
  options.MaxOpenConns = 1;
  options.MaxWaiting = 2;
  options.WaitTimeout = std::chrono::seconds(2);
  auto db = OpenDB(options);
  ASSERT_TRUE(db);
  auto held = db->Query(ctx, "SELECT 1 UNION SELECT 2");
  ASSERT_TRUE(held) << held.error().Text();
  // Two callers wait for the one connection...
  std::vector<std::thread> waiting;
  // The result is dropped at once, so the first caller to be served frees the connection for the
  // second.
  for (int i = 0; i < 2; ++i) waiting.emplace_back([&] { (void)db->Query(ctx, "SELECT 1"); });
  // Polls for at most about one second (200 times 5 ms), less than the 2 s wait limit, so the
  // callers are still queued when the third call is made.
  for (int i = 0; i < 200 && db->GetStats().Waits < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(db->GetStats().Waits, 2u);
  // ...so a third is refused without waiting.
  const auto start = std::chrono::steady_clock::now();
  auto refused = db->Query(ctx, "SELECT 1");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(mysql::ErrBusy)) << refused.error().Text();
  // Far below the 2 s limit, which tells a refusal from a wait that ran out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(db->GetStats().BusyRefusals, 1u);
  // Once the connection comes back, the waiting calls take it in turn.
  held = error::Fail("released");  // the rows go, and their connection with them
  for (auto& t : waiting) t.join();
  EXPECT_EQ(db->GetStats().WaitTimeouts, 0u);
}

TEST_F(PoolTest, APassedDeadlineFailsEveryCallWithoutTouchingTheDatabase) {
  auto db = OpenDB();
  ASSERT_TRUE(db);
  // A negative timeout puts the deadline in the past from the start.
  const auto expired = context::WithTimeout(std::chrono::milliseconds(-1));
  // The error of a call, or a plain one when it wrongly succeeded.
  const auto failure = [](const auto& result) { return result ? error::Error("succeeded") : result.error(); };
  std::int64_t one = 0;
  // The four calls run while this table is being built, so the loop below only looks at stored
  // errors.
  const struct {
    const char* call;
    error::Error error;
  } cases[] = {
      {"Ping", failure(db->Ping(expired))},
      {"Query", failure(db->Query(expired, "SELECT 1"))},
      {"QueryRow", failure(db->QueryRow(expired, "SELECT ?", 1).Scan(one))},
      {"Exec", failure(db->Exec(expired, "DO ?", 1))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error, mysql::ErrDeadline) << c.call << ": " << c.error.Text();
    EXPECT_EQ(c.error.Text(), "sql: request deadline exceeded") << c.call;
  }
  // The deadline is checked before a connection is made, not just before the statement is sent.
  EXPECT_EQ(db->GetStats().Connects, 0u);
  EXPECT_EQ(db->GetStats().Open, 0u);
  // The same pool still serves a call whose deadline is ahead.
  ASSERT_TRUE(db->QueryRow(context::WithTimeout(std::chrono::seconds(30)), "SELECT 1").Scan(one));
  EXPECT_EQ(one, 1);
}

TEST_F(PoolTest, AtTheCapAWaitEndsAtTheDeadline) {
  mysql::Options options;
  options.MaxOpenConns = 1;
  options.WaitTimeout = std::chrono::seconds(30);
  auto db = OpenDB(options);
  ASSERT_TRUE(db);
  auto held = db->Query(ctx, "SELECT 1 UNION SELECT 2");
  ASSERT_TRUE(held) << held.error().Text();
  const auto start = std::chrono::steady_clock::now();
  auto waited_for = db->Query(context::WithTimeout(std::chrono::milliseconds(300)), "SELECT 1");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(waited_for);
  EXPECT_EQ(waited_for.error(), mysql::ErrDeadline) << waited_for.error().Text();
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_LT(waited, std::chrono::seconds(5));  // the wait limit would be 30 s
  EXPECT_EQ(db->GetStats().Waits, 1u);
  // A wait ended by the caller's deadline counts as a wait timeout too, just like one ended by the
  // pool's limit.
  EXPECT_EQ(db->GetStats().WaitTimeouts, 1u);
  EXPECT_EQ(db->GetStats().Connects, 1u);
}

TEST_F(PoolTest, AWaitingCallTakesTheConnectionThatComesBack) {
  mysql::Options options;
  options.MaxOpenConns = 1;
  options.MaxIdleConns = 0;  // even so, the returned connection goes to the waiter
  options.WaitTimeout = std::chrono::seconds(10);
  auto db = OpenDB(options);
  ASSERT_TRUE(db);
  auto rows = db->Query(ctx, "SELECT CONNECTION_ID()");
  ASSERT_TRUE(rows) << rows.error().Text();
  // Frees the connection from another thread while the main one is blocked in ConnectionID. The
  // lambda refers to rows, so it must be joined before rows goes away.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)rows->Close();
  });
  const auto id = ConnectionID(*db);  // waits for the held connection
  releaser.join();
  EXPECT_NE(id, 0);
  // Still one: the waiter got the returned connection and did not open another.
  EXPECT_EQ(db->GetStats().Connects, 1u);
  EXPECT_EQ(db->GetStats().Waits, 1u);
  EXPECT_EQ(db->GetStats().Open, 0u);  // and it is not kept idle afterwards
}

// After a read timeout the server's answer may still arrive. Keeping the connection would let the
// next statement read that late answer as its own, so it has to be closed.
TEST_F(PoolTest, AReadPastTheTimeLimitFailsAndDropsTheConnection) {
  mysql::Options options;
  options.ReadTimeout = std::chrono::seconds(1);
  auto db = OpenDB(options);
  ASSERT_TRUE(db);
  const auto first = ConnectionID(*db);
  const auto start = std::chrono::steady_clock::now();
  std::int64_t slept = 0;
  auto read = db->QueryRow(ctx, "SELECT SLEEP(8)").Scan(slept);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(read);
  // Lies between the 1 s read limit and the 8 s sleep, so passing means the limit ended the call.
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(db->GetStats().Open, 0u);
  EXPECT_NE(ConnectionID(*db), first);
}

}  // namespace
