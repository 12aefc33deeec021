// The failed-login table: locking, unlocking, forgetting, and its bound.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "lib/http/login_throttle.h"

namespace {

using namespace std::chrono_literals;

class LoginThrottleTest : public ::testing::Test {
 protected:
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  http::LoginThrottle::Clock clock = [this] { return now; };

  // Fails `count` times from `address`; true when one of them locked it.
  static bool FailTimes(http::LoginThrottle& throttle, const std::string& address, int count) {
    bool locked = false;
    for (int i = 0; i < count; ++i) locked = throttle.Failed(address) || locked;
    return locked;
  }
};

TEST_F(LoginThrottleTest, TenthFailureLocksThatAddressOnlyForTheLockTime) {
  http::LoginThrottle throttle({.max_failures = 10, .lock = 600s}, clock);
  EXPECT_FALSE(FailTimes(throttle, "198.51.100.1", 9));
  EXPECT_EQ(throttle.LockedFor("198.51.100.1"), 0);
  EXPECT_TRUE(throttle.Failed("198.51.100.1"));
  EXPECT_EQ(throttle.LockedFor("198.51.100.1"), 600);
  EXPECT_EQ(throttle.LockedFor("198.51.100.2"), 0);

  now += 599s + 500ms;
  EXPECT_EQ(throttle.LockedFor("198.51.100.1"), 1);  // rounded up, never 0 while locked
  now += 500ms;
  EXPECT_EQ(throttle.LockedFor("198.51.100.1"), 0);
  // After the lock the address starts from nothing.
  EXPECT_FALSE(throttle.Failed("198.51.100.1"));
  EXPECT_EQ(throttle.LockedFor("198.51.100.1"), 0);
}

TEST_F(LoginThrottleTest, SuccessBeforeTheLimitStartsTheCountAgain) {
  http::LoginThrottle throttle({.max_failures = 10, .lock = 600s}, clock);
  FailTimes(throttle, "198.51.100.1", 9);
  throttle.Succeeded("198.51.100.1");
  EXPECT_FALSE(FailTimes(throttle, "198.51.100.1", 9));
  EXPECT_EQ(throttle.LockedFor("198.51.100.1"), 0);
  EXPECT_TRUE(throttle.Failed("198.51.100.1"));
}

TEST_F(LoginThrottleTest, FailuresCountOnlyWithinTheWindow) {
  http::LoginThrottle throttle({.max_failures = 3, .lock = 60s}, clock);
  FailTimes(throttle, "198.51.100.1", 2);
  now += 60s;  // the window (the lock time) has passed
  EXPECT_FALSE(FailTimes(throttle, "198.51.100.1", 2));
  EXPECT_TRUE(throttle.Failed("198.51.100.1"));
}

TEST_F(LoginThrottleTest, ZeroLimitsTurnItOff) {
  for (http::LoginThrottle::Limits limits :
       {http::LoginThrottle::Limits{.max_failures = 0}, http::LoginThrottle::Limits{.lock = 0s}}) {
    http::LoginThrottle throttle(limits, clock);
    EXPECT_FALSE(FailTimes(throttle, "198.51.100.1", 50));
    EXPECT_EQ(throttle.LockedFor("198.51.100.1"), 0);
    EXPECT_EQ(throttle.Size(), 0u);
  }
}

TEST_F(LoginThrottleTest, ManyAddressesKeepTheTableAtItsBoundDroppingTheOldest) {
  http::LoginThrottle throttle({.max_failures = 10, .lock = 600s, .capacity = 1000}, clock);
  FailTimes(throttle, "locked", 10);
  for (int i = 0; i < 100'000; ++i) {
    throttle.Failed("10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 255) + "." +
                    std::to_string(i & 255));
    ASSERT_LE(throttle.Size(), 1000u) << i;
  }
  EXPECT_EQ(throttle.Size(), 1000u);
  EXPECT_EQ(throttle.LockedFor("locked"), 0);  // the oldest went first
  // The newest are still counted.
  EXPECT_TRUE(FailTimes(throttle, "10.1.134.159", 9));  // address number 99,999
}

}  // namespace
