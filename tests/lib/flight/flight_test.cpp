/*
 * Checks how flight::Memo shares one build among callers and which result it keeps. The tests run
 * real threads: a build is held by a gate or a promise while other callers arrive, then let go,
 * and the handles or errors are compared. A held build is known to have started before the test
 * goes on. The 50 ms sleeps only make it likely that the other callers have joined it, and the
 * assertions hold whether they have or not.
 */
#include "lib/flight/flight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Memo = flight::Memo<std::string>;

// A build that waits until the test opens the gate, counting its runs.
class Gate {
 public:
  error::Expected<std::string> Build(std::string value) {
    // Counted before the lock is taken, so AwaitRuns also sees a build that is still held.
    ++runs;
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
    if (value.empty()) return error::Fail("nothing to build");
    return value;
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      // Stays true from here on, so a build that starts after Open passes without waiting.
      open_ = true;
    }
    opened_.notify_all();
  }
  // Waits until `n` builds have started.
  void AwaitRuns(int n) const {
    while (runs.load() < n) std::this_thread::yield();
  }

  std::atomic<int> runs{0};

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(FlightMemo, CallersOfOneGenerationShareOneBuild) {
  Memo memo;
  Gate gate;
  constexpr int kCallers = 16;
  // Declared after memo and gate and so destroyed before them; the destructor of a std::async
  // future waits for its thread, so no thread outlives what it refers to.
  std::vector<std::future<error::Expected<Memo::Handle>>> got;
  for (int i = 0; i < kCallers; ++i) {
    got.push_back(
        std::async(std::launch::async, [&] { return memo.Get(7, [&] { return gate.Build("v"); }); }));
  }
  gate.AwaitRuns(1);
  // Whoever came while the build was held waits for it; whoever comes
  // later finds the kept value. Either way there is one build.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gate.Open();
  Memo::Handle first;
  for (auto& f : got) {
    auto handle = f.get();
    ASSERT_TRUE(handle) << handle.error().Text();
    if (!first) first = *handle;
    EXPECT_EQ(handle->get(), first.get());  // the very same value, not a copy
  }
  EXPECT_EQ(*first, "v");
  EXPECT_EQ(gate.runs.load(), 1);
  EXPECT_EQ(memo.Peek(7), first);
}

TEST(FlightMemo, AFailureReachesEveryWaiterAndIsNotKept) {
  Memo memo;
  Gate failing;
  auto builder =
      std::async(std::launch::async, [&] { return memo.Get(1, [&] { return failing.Build(""); }); });
  failing.AwaitRuns(1);
  auto waiter =
      std::async(std::launch::async, [&] { return memo.Get(1, [&] { return failing.Build(""); }); });
  // A waiter that comes after the failure runs its own build through the open gate and gets the
  // same error, which is why the number of runs is not checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  failing.Open();
  for (auto* f : {&builder, &waiter}) {
    auto result = f->get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().Text(), "nothing to build");
  }
  EXPECT_EQ(memo.Peek(1), nullptr);

  int builds = 0;
  // The text is the counter itself: "1" shows that this builder ran, so the earlier failure was
  // not handed out again.
  auto again = memo.Get(1, [&]() -> error::Expected<std::string> { return std::to_string(++builds); });
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(**again, "1");
  EXPECT_EQ(builds, 1);
}

TEST(FlightMemo, EachGenerationIsBuiltOnceAndALateOlderBuildIsNotKept) {
  Memo memo;
  int builds = 0;
  const auto make = [&](std::string v) {
    // `v` is copied because the parameter is gone once `make` returns; `builds` outlives the
    // lambda and can be a reference.
    return [&builds, v]() -> error::Expected<std::string> {
      ++builds;
      return v;
    };
  };
  ASSERT_EQ(**memo.Get(1, make("one")), "one");
  ASSERT_EQ(**memo.Get(1, make("unused")), "one");
  EXPECT_EQ(builds, 1);
  ASSERT_EQ(**memo.Get(2, make("two")), "two");
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(memo.Peek(1), nullptr);
  ASSERT_NE(memo.Peek(2), nullptr);
  EXPECT_EQ(*memo.Peek(2), "two");
  EXPECT_EQ(memo.Peek(3), nullptr);  // Peek never builds

  // Generation 3 is still building when 4 is asked for and built.
  Gate slow;
  auto late =
      std::async(std::launch::async, [&] { return memo.Get(3, [&] { return slow.Build("three"); }); });
  slow.AwaitRuns(1);
  // Runs on the test's own thread while 3 is held, so the test would hang here if one generation's
  // build blocked another's.
  ASSERT_EQ(**memo.Get(4, make("four")), "four");
  slow.Open();
  auto three = late.get();
  ASSERT_TRUE(three) << three.error().Text();
  EXPECT_EQ(**three, "three");  // its own caller gets it
  EXPECT_EQ(memo.Peek(3), nullptr);
  EXPECT_EQ(*memo.Peek(4), "four");
}

TEST(FlightMemo, ABuildThatThrowsReleasesItsWaiters) {
  Memo memo;
  std::promise<void> started, release;
  auto thrower = std::async(std::launch::async, [&] {
    return memo.Get(1, [&]() -> error::Expected<std::string> {
      // A promise can be set only once, so this builder must run once; the waiter brings a builder
      // that leaves both promises alone.
      started.set_value();
      release.get_future().wait();
      throw std::runtime_error("boom");
    });
  });
  started.get_future().wait();
  auto waiter = std::async(std::launch::async, [&] {
    return memo.Get(1, []() -> error::Expected<std::string> { return std::string("unused"); });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  release.set_value();
  // The exception reaches only the caller whose builder threw; one that joined gets an error
  // value.
  EXPECT_THROW(thrower.get(), std::runtime_error);
  // The waiter either joined the failed build or came after it and built.
  auto waited = waiter.get();
  if (!waited) {
    EXPECT_EQ(waited.error().Text(), "flight: the build threw");
  }
  auto next = memo.Get(1, []() -> error::Expected<std::string> { return std::string("ok"); });
  ASSERT_TRUE(next);
  // "unused" is the kept value when the waiter came late and built; otherwise this call builds
  // "ok".
  EXPECT_TRUE(**next == "ok" || **next == "unused");
}

}  // namespace
