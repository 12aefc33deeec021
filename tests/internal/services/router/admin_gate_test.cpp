// The admin gate over an in-memory application with a hand-driven clock:
// the lock answers without asking for credentials, counts down and ends.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/services/router/admin_gate.h"
#include "lib/base64/base64.h"
#include "lib/http/app.h"
#include "lib/http/basic_auth.h"
#include "lib/http/content_policy.h"
#include "lib/http/ctx.h"
#include "lib/monitor/monitor.h"

namespace {

using namespace std::chrono_literals;

struct Answer {
  int status = 0;
  std::string retry_after, body, raw;
};

// Drives the gate through whole requests as bytes: Get() sends one, ServeBytes() runs it through
// the app, and the test reads the raw answer. The throttle, the counted credential check and the
// error handler all refer back to the fixture, so a test moves time with `now` and reads the
// counters.
class AdminGateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http::Settings settings;
    settings.disable_startup_message = true;
    // Counts each failure that reaches the app, so a refusal returned as an error would show up
    // here as well as in the status.
    settings.error_handler = [this](http::Ctx& c, const error::Error&) -> error::Expected<void> {
      ++error_calls;
      return c.SendStatus(500);
    };
    app = std::make_unique<http::App>(settings);
    auto proxies = http::TrustedProxies::Parse("");
    ASSERT_TRUE(proxies);
    // The throttle asks the lambda for the time, so adding to `now` moves the lock along without
    // any sleeping.
    auto throttle = std::make_shared<http::LoginThrottle>(
        http::LoginThrottle::Limits{.max_failures = 3, .lock = 120s}, [this] { return now; });
    // BasicAuth is built once, in the capture, and each call to the wrapper counts one look at the
    // credentials. A count that stands still shows that the gate answered before reaching it.
    http::Handler counted_auth = [this, auth = http::BasicAuth({{"admin", "pw"}})](http::Ctx& c) {
      ++auth_calls;
      return auth(c);
    };
    http::Router admin =
        app->Group("/admin", router::AdminGate(counted_auth, {throttle, *proxies, "default-src 'none'"}));
    admin.Get("/", [](http::Ctx& c) { return c.Send("list"); });
  }

  Answer Get(std::string_view password) {
    std::string request = "GET /admin HTTP/1.1\r\nHost: t\r\nAuthorization: Basic " +
                          base64::Encode("admin:" + std::string(password)) + "\r\n\r\n";
    std::string raw = app->ServeBytes(request);
    Answer a;
    a.raw = raw;
    // "HTTP/1.1 " is 9 characters long, so the three digits of the status start at offset 9.
    a.status = std::stoi(raw.substr(9, 3));
    if (auto at = raw.find("\r\nRetry-After: "); at != std::string::npos) {
      // 15 is the length of the text just found: the line break (2) and "Retry-After: " (13).
      at += 15;
      a.retry_after = raw.substr(at, raw.find("\r\n", at) - at);
    }
    a.body = raw.substr(raw.find("\r\n\r\n") + 4);
    return a;
  }

  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  std::unique_ptr<http::App> app;
  int auth_calls = 0;
  int error_calls = 0;
};

TEST_F(AdminGateTest, LockedAddressGets429UntilTheLockEnds) {
  // Three failures reach max_failures. The third is still answered 401; the lock shows from the
  // next request on.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Get("wrong").status, 401);
  EXPECT_EQ(auth_calls, 3);

  const Answer locked = Get("pw");
  EXPECT_EQ(locked.status, 429);
  EXPECT_EQ(locked.retry_after, "120");
  EXPECT_EQ(locked.body, "Too Many Requests");
  EXPECT_EQ(auth_calls, 3);  // the credentials were not looked at

  // 100 of the 120 seconds have passed, so 20 are left. The 429 in between has not started the
  // lock anew.
  now += 100s;
  EXPECT_EQ(Get("pw").retry_after, "20");
  // Exactly 120 s after the lock began it is over: the end itself already counts as open.
  now += 20s;
  const Answer open = Get("pw");
  EXPECT_EQ(open.status, 200);
  EXPECT_EQ(open.body, "list");
  EXPECT_EQ(error_calls, 0);  // answered directly, never as a failure
}

// The refusals too: a 401 or 429 page is an admin page as much as the list.
TEST_F(AdminGateTest, EveryAnswerCarriesTheAdminHeaders) {
  std::vector<Answer> answers;
  // The order matters: the good login must come before the three failures, as the last request,
  // with the same password, has to meet the lock.
  answers.push_back(Get("pw"));
  for (int i = 0; i < 3; ++i) answers.push_back(Get("wrong"));
  answers.push_back(Get("pw"));
  ASSERT_EQ(answers.front().status, 200);
  ASSERT_EQ(answers[1].status, 401);
  ASSERT_EQ(answers.back().status, 429);
  for (const Answer& a : answers) {
    for (std::string_view header :
         {"\r\nContent-Security-Policy: default-src 'none'\r\n", "\r\nX-Frame-Options: SAMEORIGIN\r\n",
          "\r\nCache-Control: no-store\r\n"}) {
      // The line breaks on both sides make this match a whole header line, not a longer value that
      // merely starts the same.
      EXPECT_NE(a.raw.find(header), std::string::npos) << a.status << " lacks " << header;
    }
  }
}

TEST(AdminContentPolicy, AllowsTheMetricsPageAndFramingBySelfOnly) {
  auto policy = http::ContentPolicy::Parse(router::AdminContentPolicy());
  ASSERT_TRUE(policy);
  const monitor::PageParts metrics = monitor::Parts();
  EXPECT_EQ(policy->Sources("default-src"), "'self'");
  // The hash is taken from the metrics page's own script, so an edit to the script needs no change
  // here, but the policy must follow it.
  EXPECT_EQ(policy->Sources("script-src"), "'self' " + http::HashSource(metrics.script));
  EXPECT_EQ(policy->Sources("style-src"), "'self' " + http::HashSource(metrics.style));
  EXPECT_EQ(policy->Sources("frame-ancestors"), "'self'");
  EXPECT_EQ(policy->Sources("object-src"), "'none'");
}

}  // namespace
