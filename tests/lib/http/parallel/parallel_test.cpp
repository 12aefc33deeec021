// Work that runs at the same time on many threads: blocked tasks make the
// worker pool grow, and parallel connections each get their own answers.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/http/app.h"
#include "lib/http/detail/worker_pool.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"

namespace {

using namespace std::chrono_literals;

// Lets each arriving thread wait (bounded) until `expected` have arrived.
class Gathering {
 public:
  explicit Gathering(int expected) : expected_(expected) {}
  // True when all arrived within the limit.
  bool ArriveAndWait(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    if (++arrived_ == expected_) all_.notify_all();
    return all_.wait_for(lock, limit, [&] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  int arrived_ = 0;
  const int expected_;
};

TEST(WorkerPool, BlockedTasksMakeItGrowUntilAllRunAtOnce) {
  constexpr int kTasks = 12;
  Gathering gathering(kTasks);
  std::atomic<int> together{0};
  std::atomic<int> finished{0};
  {
    http::detail::WorkerPool pool(2, 32);
    for (int i = 0; i < kTasks; ++i) {
      pool.Submit([&] {
        if (gathering.ArriveAndWait()) ++together;
        ++finished;
      });
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (finished.load() < kTasks && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_EQ(finished.load(), kTasks);
  EXPECT_EQ(together.load(), kTasks);
}

// Sets its flag when destroyed, unless moved from: the one copy a task
// ends with tells when the pool let go of the task, run or not.
class DestroyedFlag {
 public:
  explicit DestroyedFlag(std::atomic<bool>& flag) : flag_(&flag) {}
  DestroyedFlag(DestroyedFlag&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  DestroyedFlag& operator=(DestroyedFlag&&) = delete;
  ~DestroyedFlag() {
    if (flag_) *flag_ = true;
  }

 private:
  std::atomic<bool>* flag_;
};

TEST(WorkerPool, DestructorFinishesRunningTasksAndDropsQueuedOnes) {
  std::atomic<bool> release{false};
  std::atomic<bool> queued_gone{false};
  std::atomic<bool> gone_before_release{false};
  std::atomic<int> started{0};
  std::atomic<int> ran{0};
  std::thread releaser;
  {
    // One worker and no room to grow: the second task stays queued.
    http::detail::WorkerPool pool(1, 1);
    pool.Submit([&] {
      ++started;
      while (!release.load()) std::this_thread::sleep_for(1ms);
      ++ran;
    });
    pool.Submit([&, flag = DestroyedFlag(queued_gone)] { ++ran; });
    while (started.load() == 0) std::this_thread::sleep_for(1ms);
    // The running task is let go only once the destructor has dropped the
    // queued one (or after 5 s, when it keeps it): however late the
    // destructor starts, the freed worker cannot take the queued task first.
    releaser = std::thread([&] {
      const auto deadline = std::chrono::steady_clock::now() + 5s;
      while (!queued_gone.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
      gone_before_release = queued_gone.load();
      release = true;
    });
  }
  releaser.join();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_TRUE(gone_before_release.load()) << "the queued task was kept while the pool went";
}

TEST(Server, ParallelConnectionsEachGetTheirOwnAnswers) {
  constexpr int kClients = 8;
  constexpr int kRequests = 25;
  http_test::Served served;
  std::atomic<int> served_count{0};
  served.app().Get("/echo/:who/:n", [&](http::Ctx& c) {
    ++served_count;
    return c.Send(std::string(c.Params("who")) + "#" + std::string(c.Params("n")));
  });
  // Every client's first request waits in its handler until all clients are
  // in theirs: handlers must run at the same time.
  Gathering gathering(kClients);
  std::atomic<int> together{0};
  served.app().Get("/gather", [&](http::Ctx& c) {
    if (gathering.ArriveAndWait()) ++together;
    return c.Send("ok");
  });
  served.Start();

  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < kClients; ++t) {
    clients.emplace_back([&, t] {
      testsupport::HttpConnection client(served.port());
      client.Send("GET /gather HTTP/1.1\r\nHost: t\r\n\r\n");
      auto first = client.Read();
      if (!first || first->body != "ok") ++wrong;
      for (int n = 0; n < kRequests; ++n) {
        const std::string want = "c" + std::to_string(t) + "#" + std::to_string(n);
        client.Send("GET /echo/c" + std::to_string(t) + "/" + std::to_string(n) +
                    " HTTP/1.1\r\nHost: t\r\n\r\n");
        auto reply = client.Read();
        if (!reply || reply->status != 200 || reply->body != want) ++wrong;
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(together.load(), kClients);
  EXPECT_EQ(served_count.load(), kClients * kRequests);
}

}  // namespace
