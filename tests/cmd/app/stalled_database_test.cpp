// The whole server over a database that hangs (stopped, not gone): cached
// pages keep answering while requests for uncached ones wait on the capped
// pool or are refused as busy, and once the database runs again everything
// works without a restart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/cmd/app/site_fixture.h"
#include "tests/support/mariadb/stopped_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::HttpResponse;

constexpr const char* kContent = R"sql(
INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES
 (1, 'cached', '2023-01-05 10:00:00', 'Закэшированная статья', '<p>один</p>', 1),
 (2, 'fresh', '2024-05-01 08:30:00', 'Новая статья', '<p>два</p>', 1);
INSERT INTO tag (id, tag, url) VALUES (1, 'Базы данных', 'db');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1);
)sql";

class StalledDatabase : public testsupport::SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    Sql(kContent);
    env["DB_MAX_OPEN_CONNS"] = "4";
    // Every client of this test comes from one address.
    env["MAX_CONNS_PER_CLIENT"] = "0";
  }
};

TEST_F(StalledDatabase, CachedPagesAnswerAndTheSiteRecoversWithoutARestart) {
  Start();
  ASSERT_NE(Get("/").body.find("Закэшированная статья"), std::string::npos);
  ASSERT_NE(Get("/article/cached").body.find("<p>один</p>"), std::string::npos);

  // Far more requests for an uncached page than the pool's 4 connections
  // and its waiting callers: those beyond are refused at once.
  constexpr int kWaiting = 1000;
  std::vector<HttpResponse> uncached(kWaiting);
  std::atomic<int> answered = 0;
  {
    testsupport::mariadb::StoppedServer stop(20s);
    ASSERT_TRUE(stop.stopped());
    std::vector<std::jthread> clients;
    for (int i = 0; i < kWaiting; ++i) {
      clients.emplace_back([&, i] {
        uncached[i] = Get("/article/fresh");
        ++answered;
      });
    }
    std::this_thread::sleep_for(500ms);  // let them reach the database

    // Kept pages answer at once throughout, past the life of a page that
    // read the clock too.
    const auto until = std::chrono::steady_clock::now() + 2500ms;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
      const char* target = i % 2 ? "/article/cached" : "/";
      const auto start = std::chrono::steady_clock::now();
      HttpResponse r = Get(target);
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(r.status, 200) << target;
      EXPECT_NE(r.body.find("Закэшированная статья"), std::string::npos) << target;
      EXPECT_LT(took, 100ms) << target;
      std::this_thread::sleep_for(50ms);
    }
    // The uncached page really waits on the database, but only for the few
    // requests the pool lets wait.
    EXPECT_GE(answered.load(), kWaiting - 4 - 32);
    EXPECT_LT(answered.load(), kWaiting);
    stop.Resume();
  }  // the waiting clients finish here

  // The waiting requests were served once the database answered again; the
  // others got the busy answer, which asks to come back and mails nobody.
  int served = 0, refused = 0;
  for (const HttpResponse& r : uncached) {
    if (r.body.find("<p>два</p>") != std::string::npos) ++served;
    if (r.status == 503 && r.Header("Retry-After") == "5") ++refused;
  }
  EXPECT_GT(served, 0);
  EXPECT_EQ(served + refused, kWaiting);
  EXPECT_TRUE(MailsAfter(0).empty());
  // And the pool works on: a page never built before reads the database.
  HttpResponse tag = Get("/tag/db");
  EXPECT_EQ(tag.status, 200);
  EXPECT_NE(tag.body.find("Закэшированная статья"), std::string::npos);
}

}  // namespace
