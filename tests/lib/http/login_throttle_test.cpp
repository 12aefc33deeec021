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

  // Fails once from `address`; true when that locked it.
  static bool Locks(http::LoginThrottle& throttle, const std::string& address) {
    return throttle.Failed(address) == http::LoginThrottle::Failure::kLocked;
  }
  // Fails `count` times from `address`; true when one of them locked it.
  static bool FailTimes(http::LoginThrottle& throttle, const std::string& address, int count) {
    bool locked = false;
    for (int i = 0; i < count; ++i) locked = Locks(throttle, address) || locked;
    return locked;
  }
};

TEST_F(LoginThrottleTest, TenthFailureLocksThatAddressOnlyForTheLockTime) {
  http::LoginThrottle throttle({.max_failures = 10, .lock = 600s}, clock);
  EXPECT_FALSE(FailTimes(throttle, "198.51.100.1", 9));
  EXPECT_EQ(throttle.LockedFor("198.51.100.1"), 0);
  EXPECT_TRUE(Locks(throttle, "198.51.100.1"));
  EXPECT_EQ(throttle.LockedFor("198.51.100.1"), 600);
  EXPECT_EQ(throttle.LockedFor("198.51.100.2"), 0);

  now += 599s + 500ms;
  EXPECT_EQ(throttle.LockedFor("198.51.100.1"), 1);  // rounded up, never 0 while locked
  now += 500ms;
  EXPECT_EQ(throttle.LockedFor("198.51.100.1"), 0);
  // After the lock the address starts from nothing.
  EXPECT_FALSE(Locks(throttle, "198.51.100.1"));
  EXPECT_EQ(throttle.LockedFor("198.51.100.1"), 0);
}

TEST_F(LoginThrottleTest, SuccessBeforeTheLimitStartsTheCountAgain) {
  http::LoginThrottle throttle({.max_failures = 10, .lock = 600s}, clock);
  FailTimes(throttle, "198.51.100.1", 9);
  throttle.Succeeded("198.51.100.1");
  EXPECT_FALSE(FailTimes(throttle, "198.51.100.1", 9));
  EXPECT_EQ(throttle.LockedFor("198.51.100.1"), 0);
  EXPECT_TRUE(Locks(throttle, "198.51.100.1"));
}

TEST_F(LoginThrottleTest, FailuresCountOnlyWithinTheWindow) {
  http::LoginThrottle throttle({.max_failures = 3, .lock = 60s}, clock);
  FailTimes(throttle, "198.51.100.1", 2);
  now += 60s;  // the window (the lock time) has passed
  EXPECT_FALSE(FailTimes(throttle, "198.51.100.1", 2));
  EXPECT_TRUE(Locks(throttle, "198.51.100.1"));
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

// "10.a.b.c" for i = a * 65536 + b * 256 + c.
std::string Address(int i) {
  return "10." + std::to_string(i >> 16) + "." + std::to_string((i >> 8) & 255) + "." +
         std::to_string(i & 255);
}

TEST_F(LoginThrottleTest, ManyAddressesKeepTheTableAtItsBoundDroppingUnlockedOnesFirst) {
  http::LoginThrottle throttle({.max_failures = 10, .lock = 600s, .capacity = 1000}, clock);
  FailTimes(throttle, "locked", 10);
  for (int i = 0; i < 100'000; ++i) {
    throttle.Failed(Address(i));
    ASSERT_LE(throttle.Size(), 1000u) << i;
  }
  EXPECT_EQ(throttle.Size(), 1000u);
  EXPECT_EQ(throttle.LockedFor("locked"), 600);  // never dropped while others are not locked
  // The newest are still counted; the oldest unlocked ones went first.
  EXPECT_TRUE(FailTimes(throttle, Address(99'999), 9));
  EXPECT_FALSE(FailTimes(throttle, Address(0), 9));
}

TEST_F(LoginThrottleTest, ALockedAddressOutlastsOneFailureEachFrom4100Others) {
  http::LoginThrottle throttle({.max_failures = 10, .lock = 600s}, clock);
  FailTimes(throttle, "198.51.100.1", 10);
  for (int i = 0; i < 4100; ++i) throttle.Failed(Address(i));
  EXPECT_EQ(throttle.Size(), 4096u);
  EXPECT_EQ(throttle.LockedFor("198.51.100.1"), 600);
}

TEST_F(LoginThrottleTest, AFullTableOfLockedAddressesLetsOthersTryOnceAMinuteAndSaysSoOnce) {
  http::LoginThrottle throttle({.max_failures = 2, .lock = 600s, .capacity = 3}, clock);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(throttle.Failed(Address(i)), http::LoginThrottle::Failure::kCounted);
    ASSERT_EQ(throttle.Failed(Address(i)), http::LoginThrottle::Failure::kLocked);
  }
  // A request without credentials guesses nothing and always passes.
  EXPECT_EQ(throttle.LockedFor("198.51.100.7", false), 0);

  // One failed try from an unknown address, then a minute's wait for every one of them.
  EXPECT_EQ(throttle.LockedFor("198.51.100.7"), 0);
  EXPECT_EQ(throttle.LockedFor("198.51.100.8"), 60);  // the try is taken
  EXPECT_EQ(throttle.Failed("198.51.100.7"), http::LoginThrottle::Failure::kTableFull);
  EXPECT_EQ(throttle.Size(), 3u);
  now += 59s;
  EXPECT_EQ(throttle.LockedFor("198.51.100.7"), 1);
  EXPECT_EQ(throttle.LockedFor("198.51.100.8"), 1);
  now += 1s;
  EXPECT_EQ(throttle.LockedFor("198.51.100.8"), 0);
  EXPECT_EQ(throttle.Failed("198.51.100.8"), http::LoginThrottle::Failure::kCounted);  // told already

  // A right password hands the try back at once.
  now += 60s;
  EXPECT_EQ(throttle.LockedFor("203.0.113.1"), 0);
  throttle.Succeeded("203.0.113.1");
  EXPECT_EQ(throttle.LockedFor("203.0.113.2"), 0);
  throttle.Succeeded("203.0.113.2");

  // The locked ones stay locked all along; once their locks run out there is room again.
  EXPECT_GT(throttle.LockedFor(Address(0)), 0);
  now += 600s;
  EXPECT_EQ(throttle.Failed("198.51.100.9"), http::LoginThrottle::Failure::kCounted);
  EXPECT_EQ(throttle.LockedFor("198.51.100.9"), 0);
  EXPECT_EQ(throttle.LockedFor(Address(0)), 0);
}

TEST_F(LoginThrottleTest, AnIPv6ClientCountsByItsSlash64AndAMappedAddressAsItsIPv4) {
  http::LoginThrottle throttle({.max_failures = 10, .lock = 600s}, clock);
  bool locked = false;
  for (int i = 1; i <= 30; ++i) {
    const std::string address = "2001:db8:1:2:" + std::to_string(i) + "::" + std::to_string(i);
    locked = Locks(throttle, address) || locked;
  }
  EXPECT_TRUE(locked);
  EXPECT_EQ(throttle.LockedFor("2001:db8:1:2:ffff:ffff:ffff:ffff"), 600);
  EXPECT_EQ(throttle.LockedFor("2001:db8:1:3::1"), 0);  // the next /64
  EXPECT_EQ(throttle.Size(), 1u);

  FailTimes(throttle, "::ffff:198.51.100.1", 5);
  EXPECT_TRUE(FailTimes(throttle, "198.51.100.1", 5));
  EXPECT_EQ(throttle.LockedFor("::ffff:198.51.100.1"), 600);

  const struct {
    const char* address;
    const char* key;
  } keys[] = {
      {"198.51.100.1", "198.51.100.1"},
      {"::ffff:198.51.100.1", "198.51.100.1"},
      {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
      {"2001:DB8:1:2::", "2001:db8:1:2::/64"},
      {"fe80::1%1", "fe80::/64"},
      {"", ""},
      {"unknown", "unknown"},
  };
  for (const auto& k : keys) EXPECT_EQ(http::LoginThrottle::KeyOf(k.address), k.key) << k.address;
}

}  // namespace
