// The running server as operations see it: a stop signal lets the request
// under way finish while the port refuses new clients, a second signal ends
// it at once, and /healthz follows the database (stopped with SIGSTOP, so
// this runs in a binary of its own).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstddef>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "tests/cmd/app/site_fixture.h"
#include "tests/support/mariadb/stopped_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::HttpResponse;
using Clock = std::chrono::steady_clock;

constexpr const char* kContent = R"sql(
INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES
 (1, 'slow', '2024-05-01 08:30:00', 'Медленная статья', '<p>дождалась</p>', 1);
)sql";

// What the kernel holds for the database server's end of its connections:
// while the server is stopped, a client that asks it something shows as
// bytes it has not read, or as a connection it has not taken yet.
struct DatabaseBacklog {
  std::size_t connections = 0;
  std::size_t unread = 0;
};

DatabaseBacklog BacklogOf(int db_port) {
  DatabaseBacklog backlog;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      // "sl local_address rem_address st tx_queue:rx_queue ...", in hex.
      std::istringstream columns(line);
      std::string slot, local, remote, state, queues;
      if (!(columns >> slot >> local >> remote >> state >> queues)) continue;
      const bool established = state == "01";
      if (!established || std::stoi(local.substr(local.rfind(':') + 1), nullptr, 16) != db_port) continue;
      ++backlog.connections;
      backlog.unread += std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
  }
  return backlog;
}

class Operations : public testsupport::SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    Sql(kContent);
  }

  // Starts a request for a page that is not cached yet while the database
  // hangs, so that it waits in the store; returns once it is there: the
  // server has sent the database a query or a new connection (or 10 s passed).
  std::future<HttpResponse> RequestHangingInTheStore() {
    const int db_port = std::stoi(settings().Port);
    const DatabaseBacklog before = BacklogOf(db_port);
    auto answer = std::async(std::launch::async, [this] { return Get("/article/slow"); });
    const auto deadline = Clock::now() + 10s;
    bool asked = false;
    while (!asked && Clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      const DatabaseBacklog now = BacklogOf(db_port);
      asked = now.unread > before.unread || now.connections > before.connections;
    }
    EXPECT_TRUE(asked) << "the page did not reach the database";
    EXPECT_EQ(answer.wait_for(0ms), std::future_status::timeout) << "the page did not wait on the database";
    return answer;
  }

  bool RefusedWithin(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (testsupport::Accepts(port)) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
};

TEST_F(Operations, StopSignalFinishesTheRequestUnderWayAndExitsZero) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    ASSERT_NO_FATAL_FAILURE(Start());
    testsupport::mariadb::StoppedServer stop(20s);
    ASSERT_TRUE(stop.stopped());
    std::future<HttpResponse> underWay = RequestHangingInTheStore();

    blog->Signal(signal);
    EXPECT_TRUE(RefusedWithin(2s)) << "the port still accepts after the signal";
    EXPECT_TRUE(blog->Running());
    stop.Resume();

    ASSERT_EQ(underWay.wait_for(10s), std::future_status::ready);
    HttpResponse page = underWay.get();
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<p>дождалась</p>"), std::string::npos) << page.raw.substr(0, 300);
    EXPECT_EQ(blog->Wait(10s), 0) << blog->Stderr();
  }
}

TEST_F(Operations, SecondSignalStopsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Start());
  testsupport::mariadb::StoppedServer stop(20s);
  ASSERT_TRUE(stop.stopped());
  std::future<HttpResponse> underWay = RequestHangingInTheStore();

  blog->Signal(SIGTERM);
  ASSERT_TRUE(RefusedWithin(2s));
  blog->Signal(SIGTERM);
  const auto start = Clock::now();
  EXPECT_EQ(blog->Wait(5s), 128 + SIGTERM) << blog->Stderr();
  EXPECT_LT(Clock::now() - start, 2s);
  stop.Resume();
  underWay.wait();  // the connection went with the process
}

TEST_F(Operations, QueuedFailureMailIsSentBeforeTheExit) {
  ASSERT_NO_FATAL_FAILURE(Start());
  HttpResponse refused = testsupport::Request(port, "POST", "/");  // 405: an error page and a mail
  ASSERT_EQ(refused.status, 405);
  blog->Signal(SIGTERM);
  EXPECT_EQ(blog->Wait(10s), 0) << blog->Stderr();
  EXPECT_EQ(sink.Mails().size(), 1u);
  EXPECT_NE(blog->Stderr().find("SIGTERM: stopping"), std::string::npos) << blog->Stderr();
}

TEST_F(Operations, HealthCheckFollowsTheDatabase) {
  ASSERT_NO_FATAL_FAILURE(Start());
  HttpResponse ok = Get("/healthz");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "ok");
  EXPECT_EQ(ok.Header("content-type"), "text/plain; charset=utf-8");
  EXPECT_EQ(ok.Header("cache-control"), "no-store");
  HttpResponse head = testsupport::Request(port, "HEAD", "/healthz");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");

  {
    testsupport::mariadb::StoppedServer stop(20s);
    ASSERT_TRUE(stop.stopped());
    // Probes one after another and side by side, each answered within its second.
    for (int round = 0; round < 2; ++round) {
      std::future<HttpResponse> probes[3];
      const auto start = Clock::now();
      for (auto& probe : probes) probe = std::async(std::launch::async, [this] { return Get("/healthz"); });
      for (auto& probe : probes) {
        HttpResponse down = probe.get();
        EXPECT_EQ(down.status, 503) << down.raw;
        EXPECT_EQ(down.body, "database did not answer within 1 s");
        EXPECT_EQ(down.Header("content-type"), "text/plain; charset=utf-8");
        EXPECT_EQ(down.Header("cache-control"), "no-store");
      }
      EXPECT_LT(Clock::now() - start, 2s);
    }
  }

  // Back once the database runs again, without a restart.
  HttpResponse back;
  for (const auto deadline = Clock::now() + 10s; Clock::now() < deadline;) {
    back = Get("/healthz");
    if (back.status == 200) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(back.status, 200) << back.raw;
  EXPECT_EQ(back.body, "ok");
  EXPECT_TRUE(MailsAfter(0).empty());  // a failing check is no request failure
}

}  // namespace
