// A server that hangs (stopped, not gone) must not hold callers forever: with
// the time limits shortened, every call fails within them, the pool never
// opens more than its cap, and once the server runs again the pool works
// without being reopened.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lib/mysql/db.h"
#include "tests/support/mariadb/mariadb.h"
#include "tests/support/mariadb/stopped_server.h"

namespace {

using namespace std::chrono_literals;

class StalledServerTest : public testsupport::mariadb::DatabaseTest {};

TEST_F(StalledServerTest, CallsFailWithinTheLimitsAndThePoolRecovers) {
  mysql::Options options;
  options.ConnectTimeout = 1s;
  options.ReadTimeout = 1s;
  options.WriteTimeout = 1s;
  options.MaxOpenConns = 4;
  options.WaitTimeout = 500ms;
  auto opened = mysql::Open(settings().MysqlConfig(), options);
  ASSERT_TRUE(opened) << opened.error().Text();
  mysql::DB& db = **opened;
  const auto ctx = context::Background();
  ASSERT_TRUE(db.Ping(ctx));  // one idle connection that will hang on its next read

  constexpr int kCallers = 16;
  std::atomic<int> succeeded = 0;
  std::atomic<std::size_t> most_open = 0;
  std::vector<std::chrono::steady_clock::duration> took(kCallers);
  {
    testsupport::mariadb::StoppedServer stop(15s);
    ASSERT_TRUE(stop.stopped());
    std::atomic<bool> done = false;
    std::jthread watcher([&] {
      while (!done) {
        most_open = std::max(most_open.load(), db.GetStats().Open);
        std::this_thread::sleep_for(5ms);
      }
    });
    {
      std::vector<std::jthread> callers;
      for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&, i] {
          const auto start = std::chrono::steady_clock::now();
          std::int64_t one = 0;
          if (db.QueryRow(ctx, "SELECT 1").Scan(one)) ++succeeded;
          took[i] = std::chrono::steady_clock::now() - start;
        });
      }
    }
    done = true;
  }  // the server runs again

  EXPECT_EQ(succeeded.load(), 0);
  // A read or a login gives up after 1 s, a wait for a connection after
  // 0.5 s plus the login it may then try; nothing comes near the hang.
  for (const auto& t : took) EXPECT_LT(t, 5s);
  EXPECT_LE(most_open.load(), options.MaxOpenConns);
  EXPECT_GT(db.GetStats().WaitTimeouts, 0u);
  EXPECT_EQ(db.GetStats().Open, 0u);  // every timed-out connection was dropped

  // Resumed: the same pool answers, over fresh connections.
  std::int64_t one = 0;
  auto read = db.QueryRow(ctx, "SELECT 1").Scan(one);
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(one, 1);
  EXPECT_EQ(db.GetStats().Open, 1u);
}

}  // namespace
