// The repeat limiter: floods of one text are cut to a few lines and one
// summary a window, other texts pass, and nothing held is ever lost.
#include "lib/logger/repeat_limit.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

class RepeatLimiterTest : public ::testing::Test {
 protected:
  logger::RepeatLimiter::Options Options(std::size_t per_window = 3) {
    logger::RepeatLimiter::Options options;
    options.per_window = per_window;
    options.window = 60s;
    options.background = false;
    options.clock = [this] { return now; };
    return options;
  }
  logger::RepeatLimiter::Sink Sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
  }
  Lines Taken() {
    std::lock_guard lock(mutex);
    return std::exchange(lines, {});
  }

  logger::RepeatLimiter::Clock::time_point now{std::chrono::hours(1000)};
  std::mutex mutex;
  Lines lines;
};

TEST_F(RepeatLimiterTest, AFloodOfOneTextIsCutToItsLimitAndOneSummaryAWindow) {
  logger::RepeatLimiter limiter(Sink(), Options());
  for (int i = 0; i < 25; ++i) limiter.Print("code 405: Method Not Allowed");
  EXPECT_EQ(Taken(), Lines(3, "code 405: Method Not Allowed"));
  now += 59s;
  limiter.Flush();
  EXPECT_EQ(Taken(), Lines{});  // the window is not over yet
  now += 1s;
  limiter.Flush();
  EXPECT_EQ(Taken(), Lines{"code 405: Method Not Allowed повторилось 22 раз"});
  limiter.Flush();
  EXPECT_EQ(Taken(), Lines{});  // told once

  // The next window lets the limit through again.
  for (int i = 0; i < 4; ++i) limiter.Print("code 405: Method Not Allowed");
  EXPECT_EQ(Taken(), Lines(3, "code 405: Method Not Allowed"));
  // A line after its window ended brings the summary along, before itself.
  now += 60s;
  limiter.Print("code 405: Method Not Allowed");
  EXPECT_EQ(Taken(),
            (Lines{"code 405: Method Not Allowed повторилось 1 раз", "code 405: Method Not Allowed"}));
}

TEST_F(RepeatLimiterTest, TextsAreCountedApartAndAFullTableLetsNewTextsThrough) {
  logger::RepeatLimiter::Options options = Options(2);
  options.max_texts = 2;
  logger::RepeatLimiter limiter(Sink(), options);
  for (const char* line : {"a", "b", "a", "b", "a", "c", "c", "c", "b"}) limiter.Print(line);
  // "c" found the table full of "a" and "b": not counted, so never held.
  EXPECT_EQ(Taken(), (Lines{"a", "b", "a", "b", "c", "c", "c"}));
  now += 60s;
  limiter.Print("c");  // the ended windows make room
  limiter.Print("c");
  limiter.Print("c");
  EXPECT_EQ(Taken(), (Lines{"a повторилось 1 раз", "b повторилось 1 раз", "c", "c"}));
}

TEST_F(RepeatLimiterTest, TheEndWritesEveryHeldSummary) {
  {
    logger::RepeatLimiter limiter(Sink(), Options(1));
    limiter.Print("x\n");
    limiter.Print("x\n");
    limiter.Print("y");
  }
  EXPECT_EQ(Taken(), (Lines{"x\n", "y", "x повторилось 1 раз"}));
}

TEST_F(RepeatLimiterTest, ConcurrentCallersShareOneCount) {
  {
    logger::RepeatLimiter limiter(Sink(), Options(10));
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 1000; ++i) limiter.Print("flood");
      });
    }
    for (auto& t : threads) t.join();
  }
  Lines expected(10, "flood");
  expected.push_back("flood повторилось 7990 раз");
  EXPECT_EQ(Taken(), expected);
}

// With its own thread the summary comes when the window ends, with no
// further line to bring it.
TEST_F(RepeatLimiterTest, TheBackgroundThreadWritesTheSummaryWhenTheWindowEnds) {
  logger::RepeatLimiter::Options options;
  options.per_window = 2;
  options.window = 100ms;
  logger::RepeatLimiter limiter(Sink(), options);
  for (int i = 0; i < 5; ++i) limiter.Print("flood");
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  Lines seen;
  while (seen.size() < 3 && std::chrono::steady_clock::now() < give_up) {
    for (std::string& line : Taken()) seen.push_back(std::move(line));
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(seen, (Lines{"flood", "flood", "flood повторилось 3 раз"}));
}

}  // namespace
