#include "internal/services/schedule/schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/services/cache/cache.h"
#include "lib/tmpl/value.h"
#include "tests/support/clock/manual_clock.h"

namespace {

using namespace std::chrono_literals;
using schedule::Watcher;

interfaces::CacheValue Page() { return std::make_shared<const tmpl::Value>(); }

// The store's answers: the one scheduled publish time (none, or "!" for a
// failed read), given when it is after the moment asked after, and the
// moments asked after. Read from the service's thread too.
struct Store {
  std::mutex lock;
  std::optional<std::string> next;
  std::vector<std::string> asked;

  schedule::ReadNext Reader() {
    return [this](std::string_view after) -> error::Expected<std::optional<std::string>> {
      std::lock_guard guard(lock);
      asked.emplace_back(after);
      if (next == "!") return error::Fail("connection refused");
      if (next && *next <= after) return std::optional<std::string>();
      return next;
    };
  }
  void Answer(std::optional<std::string> text) {
    std::lock_guard guard(lock);
    next = std::move(text);
  }
  std::vector<std::string> Asked() {
    std::lock_guard guard(lock);
    return asked;
  }
};

class WatcherTest : public ::testing::Test {
 protected:
  WatcherTest() {
    pages->OnGenerationEnd([this](std::uint64_t next) { watcher.GenerationEnds(next); });
  }

  // Whether the generation ended since the last call.
  bool Ended() {
    const bool ended = pages->Get("article1") == nullptr;
    pages->Set("article1", Page(), 1);
    return ended;
  }

  std::shared_ptr<cache::cache> pages = cache::New(1 << 20);
  std::shared_ptr<testsupport::ManualClock> clock =
      std::make_shared<testsupport::ManualClock>("2026-06-01 12:00:00");
  Store store;
  std::vector<std::string> log;
  Watcher watcher{store.Reader(), pages, clock, [this](std::string_view line) { log.emplace_back(line); }};
};

TEST_F(WatcherTest, EndsTheGenerationAtTheNextScheduledTimeAndReadsOncePerGeneration) {
  Ended();
  store.Answer("2026-06-01 12:00:30");
  EXPECT_EQ(watcher.Step(), 30s);
  EXPECT_FALSE(Ended());
  clock->SetLocal("2026-06-01 12:00:20");
  EXPECT_EQ(watcher.Step(), 10s);
  EXPECT_FALSE(Ended());
  clock->Advance(9'999ms);
  EXPECT_EQ(watcher.Step(), 1ms);
  EXPECT_FALSE(Ended());
  EXPECT_EQ(store.Asked(), (std::vector<std::string>{"2026-06-01 12:00:00"}));  // once, from its beginning

  clock->SetLocal("2026-06-01 12:00:30");
  store.Answer("2026-06-03 08:00:00");
  EXPECT_EQ(watcher.Step(), 0ms);  // the time has come
  EXPECT_TRUE(Ended());
  EXPECT_EQ(pages->Generation(), 1u);
  // The next generation reads after its own beginning; a day and more away
  // is looked at again within kMaxWait, for a clock that was set anew.
  EXPECT_EQ(watcher.Step(), Watcher::kMaxWait);
  EXPECT_EQ(store.Asked().back(), "2026-06-01 12:00:30");
  EXPECT_FALSE(Ended());

  // A generation ended by someone else (a write that schedules another
  // article) is read again, after the moment it ended.
  clock->SetLocal("2026-06-01 13:00:00");
  store.Answer("2026-06-01 13:00:05");
  pages->FlushAll();
  Ended();
  EXPECT_EQ(watcher.Step(), 5s);
  EXPECT_EQ(store.Asked().back(), "2026-06-01 13:00:00");
  clock->SetLocal("2026-06-01 13:00:06");  // a step that comes late ends it all the same
  store.Answer(std::nullopt);
  EXPECT_EQ(watcher.Step(), 0ms);
  EXPECT_TRUE(Ended());
  EXPECT_EQ(watcher.Step(), Watcher::kMaxWait);  // nothing waits any more
  EXPECT_EQ(watcher.Step(), Watcher::kMaxWait);
  EXPECT_FALSE(Ended());
  EXPECT_EQ(store.Asked().size(), 4u);
  EXPECT_TRUE(log.empty());
}

TEST_F(WatcherTest, AFailedReadEndsNothingAndIsTriedAgain) {
  Ended();
  store.Answer("!");
  EXPECT_EQ(watcher.Step(), Watcher::kRetry);
  EXPECT_EQ(watcher.Step(), Watcher::kRetry);
  EXPECT_FALSE(Ended());
  store.Answer("2026-06-01 12:00:10");
  clock->SetLocal("2026-06-01 12:00:10");  // its time came while the database was away
  EXPECT_EQ(watcher.Step(), 0ms);
  EXPECT_TRUE(Ended());
  // One line for the outage, one when it ends.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("connection refused"), std::string::npos) << log[0];
  EXPECT_NE(log[1].find("answers again"), std::string::npos) << log[1];
}

TEST_F(WatcherTest, AStoreThatGivesATimeAlreadyEndedForEndsNoMoreGenerations) {
  Ended();
  std::vector<std::string> asked;
  Watcher stubborn(
      [&](std::string_view after) -> error::Expected<std::optional<std::string>> {
        asked.emplace_back(after);
        return std::optional<std::string>("2026-06-01 12:00:00");  // whatever it is asked
      },
      pages, clock, [](std::string_view) {});
  pages->OnGenerationEnd([&](std::uint64_t next) { stubborn.GenerationEnds(next); });
  EXPECT_EQ(stubborn.Step(), 0ms);
  EXPECT_TRUE(Ended());
  EXPECT_EQ(stubborn.Step(), Watcher::kMaxWait);
  EXPECT_EQ(stubborn.Step(), Watcher::kMaxWait);
  EXPECT_FALSE(Ended());
  EXPECT_EQ(asked.size(), 2u);
}

TEST(Service, AGenerationsEndWakesItAndItEndsTheGenerationWhoseTimeHasCome) {
  auto pages = cache::New(1 << 20);
  auto clock = std::make_shared<testsupport::ManualClock>("2026-06-01 12:00:00");
  Store store;  // nothing scheduled: the first step waits kMaxWait
  auto watcher = std::make_shared<Watcher>(store.Reader(), pages, clock, [](std::string_view) {});
  schedule::Service service(watcher, *pages);

  const auto waitFor = [](const auto& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return store.Asked().size() == 1; }));
  // A write schedules an article for the next second: its end wakes the
  // service, which reads the time; then the clock gets there.
  store.Answer("2026-06-01 12:00:01");
  pages->FlushAll();
  ASSERT_TRUE(waitFor([&] { return store.Asked().size() == 2; }));
  clock->SetLocal("2026-06-01 12:00:01");
  EXPECT_TRUE(waitFor([&] { return pages->Generation() == 2; })) << "the write's end, then the scheduled one";
  EXPECT_EQ(pages->Generation(), 2u);
}

}  // namespace
