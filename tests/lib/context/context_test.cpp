/*
 * Checks deadlines on contexts: having none, passing one, counting down and narrowing a parent's.
 * Most cases lie far from the present, so only the countdown test has to sleep.
 */
#include "lib/context/context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = context::Context::Clock;

TEST(Context, BackgroundAndADefaultContextHaveNoDeadline) {
  for (const auto& ctx : {context::Background(), context::Context{}}) {
    EXPECT_FALSE(ctx.Deadline().has_value());
    EXPECT_FALSE(ctx.Expired());
    EXPECT_FALSE(ctx.Remaining().has_value());
  }
}

TEST(Context, ExpiresAtItsDeadline) {
  const auto now = Clock::now();
  // The largest timeout would overflow if simply added to the current time; it must still give a
  // deadline, and one that lies ahead.
  const struct {
    const char* what;
    context::Context ctx;
    bool expired;
  } cases[] = {
      {"deadline an hour ahead", context::WithDeadline(now + 1h), false},
      {"deadline passed", context::WithDeadline(now - 1ms), true},
      {"timeout of an hour", context::WithTimeout(1h), false},
      {"zero timeout", context::WithTimeout(0s), true},
      {"negative timeout", context::WithTimeout(-5s), true},
      {"timeout too large for the clock", context::WithTimeout(Clock::duration::max()), false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.ctx.Deadline().has_value()) << c.what;
    EXPECT_EQ(c.ctx.Expired(), c.expired) << c.what;
    ASSERT_TRUE(c.ctx.Remaining().has_value()) << c.what;
    // Remaining time stops at zero instead of going negative, so it is zero exactly when the
    // context has expired.
    EXPECT_EQ(*c.ctx.Remaining() == Clock::duration::zero(), c.expired) << c.what;
  }
}

TEST(Context, RemainingCountsDownToZero) {
  const auto ctx = context::WithTimeout(50ms);
  const auto first = *ctx.Remaining();
  EXPECT_GT(first, 0ms);
  // Some time passes between making the context and asking, so the first reading is only bounded,
  // not compared with 50 ms.
  EXPECT_LE(first, 50ms);
  std::this_thread::sleep_for(60ms);
  EXPECT_TRUE(ctx.Expired());
  EXPECT_EQ(*ctx.Remaining(), Clock::duration::zero());
}

TEST(Context, NarrowingKeepsTheEarlierDeadline) {
  const auto now = Clock::now();
  const auto parent = context::WithDeadline(now + 5s);
  EXPECT_EQ(context::WithDeadline(parent, now + 1s).Deadline(), now + 1s);
  // The parent ends at 5 s, so a child asking for 9 s is cut to 5 s, while the one asking for 1 s
  // keeps it.
  EXPECT_EQ(context::WithDeadline(parent, now + 9s).Deadline(), now + 5s);
  EXPECT_EQ(context::WithDeadline(context::Background(), now + 9s).Deadline(), now + 9s);
}

}  // namespace
