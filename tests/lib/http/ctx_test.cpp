// The handler-facing API: redirects, headers, locals, parameters; the
// start-up output; the in-memory transport.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "lib/http/app.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"

namespace {

using http_test::Served;
using testsupport::HttpResponse;
using testsupport::ParseResponse;

// ServeBytes feeds the raw request to the app in memory, so no port is opened. The handler packs
// its readings into one space-separated body, which a single comparison then checks.
TEST(CtxTest, RequestAndResponseApi) {
  http::App app(Served::Quiet());
  app.Get("/r/:id<int>", [](http::Ctx& c) -> error::Expected<void> {
    auto id = c.ParamsInt("id");
    auto missing = c.ParamsInt("nope");
    c.SetLocal("k", std::string("v1"));
    // The second value under the same key replaces the first, so "v2" is read back.
    c.SetLocal("k", std::string("v2"));
    c.Vary("Origin");
    // Names are compared without regard to case: this call adds nothing, and the first spelling
    // stays in "Origin, Accept".
    c.Vary("origin");
    c.Vary("Accept");
    c.AppendHeader("X-List", "a");
    c.AppendHeader("X-List", "b");
    // CR and LF each become a space, so the text stays inside this header's value and no second
    // header line begins. That is why the expected value has two spaces after "a".
    c.SetHeader("X-Injected", "a\r\nSet-Cookie: evil=1");
    // Dereferencing id relies on the route's <int> constraint having matched. Reading "k" as an
    // int while it holds a string gives an empty result, not a conversion, hence "typed".
    return c.Send(std::string(c.Method()) + " " + std::string(c.Path()) + " " + std::string(c.OriginalURL()) +
                  " " + std::to_string(*id) + " " + (missing ? "?" : "no-param") + " " +
                  *c.Local<std::string>("k") + " " + (c.Local<int>("k") ? "?" : "typed") + " " +
                  (c.Locals("other") ? "?" : "no-local") + " " + std::string(c.Header("x-custom")));
  });
  app.Get("/go", [](http::Ctx& c) { return c.Redirect("/admin/tag"); });
  app.Get("/status", [](http::Ctx& c) { return c.SendStatus(201); });

  // "/R/-12/" reaches the route "/r/:id<int>" despite the capital and the trailing slash, yet the
  // path is reported as it was sent.
  HttpResponse r =
      ParseResponse(app.ServeBytes("GET /R/-12/?q=1 HTTP/1.1\r\nHost: t\r\nX-Custom: hi\r\n\r\n"));
  EXPECT_EQ(r.body, "GET /R/-12/ /R/-12/?q=1 -12 no-param v2 typed no-local hi");
  EXPECT_EQ(r.Header("Vary"), "Origin, Accept");
  EXPECT_EQ(r.Header("X-List"), "a, b");
  EXPECT_EQ(r.Header("X-Injected"), "a  Set-Cookie: evil=1");
  EXPECT_FALSE(r.Header("Set-Cookie").has_value());

  EXPECT_EQ(ParseResponse(app.ServeBytes("GET /go HTTP/1.1\r\nHost: t\r\n\r\n")).RawWithoutDate(),
            "HTTP/1.1 302 Found\r\nDate: <date>\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 0\r\nLocation: /admin/tag\r\n\r\n");
  // SendStatus supplies the reason phrase as the body.
  HttpResponse status = ParseResponse(app.ServeBytes("GET /status HTTP/1.1\r\nHost: t\r\n\r\n"));
  EXPECT_EQ(status.status, 201);
  EXPECT_EQ(status.body, "Created");
}

// Each request's context carries the application's request time limit as its
// deadline, counted from when that request was read.
TEST(CtxTest, TheRequestContextCarriesTheRequestTimeLimit) {
  using namespace std::chrono_literals;
  const struct {
    std::chrono::milliseconds limit;
    std::chrono::milliseconds work;  // how long the handler runs
    const char* want;
  } cases[] = {
      {400ms, 500ms, "within expired"},  // outlasts its limit
      {30000ms, 100ms, "within live"},
  };
  for (const auto& k : cases) {
    http::Settings settings = Served::Quiet();
    settings.limits.request_timeout = k.limit;
    http::App app(settings);
    app.Get("/", [&k](http::Ctx& c) -> error::Expected<void> {
      // Without this branch a missing deadline would mean dereferencing an empty value; "none"
      // makes it an ordinary mismatch.
      if (!c.Context().Deadline()) return c.Send("none");
      const auto left = *c.Context().Remaining();
      // Generous bounds: the handler may start late on a busy machine. A
      // deadline carried over from the first request would be spent in the
      // short case.
      const bool within = left <= k.limit && left > k.limit / 2;
      // With a 400ms limit and 500ms of work the deadline passes during the sleep. The handler is
      // still allowed to finish and its answer is sent.
      std::this_thread::sleep_for(k.work);
      return c.Send(std::string(within ? "within" : "outside") +
                    (c.Context().Expired() ? " expired" : " live"));
    });
    // Two requests on one stream: the second gets a deadline of its own.
    const std::string two =
        app.ServeBytes("GET / HTTP/1.1\r\nHost: t\r\n\r\nGET / HTTP/1.1\r\nHost: t\r\n\r\n");
    // The length of the first raw response marks where the second one starts in the joined output.
    const HttpResponse first = ParseResponse(two);
    EXPECT_EQ(first.body, k.want) << k.limit.count();
    EXPECT_EQ(ParseResponse(two.substr(first.raw.size())).body, k.want) << k.limit.count();
  }
}

TEST(MemoryTransportTest, AnswersAStreamLikeAConnection) {
  http::App app(Served::Quiet());
  app.Get("/", [](http::Ctx& c) { return c.Send("hi"); });
  struct Case {
    std::string name, input;
    int answers;
    std::string last_status;
  };
  // HEAD is answered by the GET route, so the pipelined case counts three answers. The malformed
  // request gets a 400 and ends the stream, so the valid request after it goes unanswered.
  const Case cases[] = {
      {"one", "GET / HTTP/1.1\r\nHost: t\r\n\r\n", 1, "200"},
      {"pipelined",
       "GET / HTTP/1.1\r\nHost: t\r\n\r\nHEAD / HTTP/1.1\r\nHost: t\r\n\r\nGET /x HTTP/1.1\r\nHost: "
       "t\r\n\r\n",
       3, "404"},
      {"stops at close",
       "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\nGET / HTTP/1.1\r\nHost: t\r\n\r\n", 1, "200"},
      {"cut short gets nothing", "GET / HTTP/1.1\r\nHost: t\r\n\r\nGET / HT", 1, "200"},
      {"failure ends it", "GET / HTTP/1.1\r\nHost: t\r\n\r\nBAD\r\n\r\nGET / HTTP/1.1\r\nHost: t\r\n\r\n", 2,
       "400"},
      {"empty lines before a request",
       "\r\n\r\nGET / HTTP/1.1\r\nHost: t\r\n\r\n\r\nGET / HTTP/1.1\r\nHost: t\r\n\r\n", 2, "200"},
      {"empty lines only", "\r\n\n", 0, ""},
      {"empty", "", 0, ""},
  };
  for (const Case& c : cases) {
    std::string out = app.ServeBytes(c.input);
    int answers = 0;
    std::size_t at = 0, last = 0;
    // Answers are counted by their status lines. The step of 9 is the length of "HTTP/1.1 ", which
    // also puts the status code at last + 9.
    while ((at = out.find("HTTP/1.1 ", at)) != std::string::npos) {
      ++answers;
      last = at;
      at += 9;
    }
    EXPECT_EQ(answers, c.answers) << c.name;
    // With no output, substr(9, 3) on an empty string would throw.
    if (answers > 0) {
      EXPECT_EQ(out.substr(last + 9, 3), c.last_status) << c.name;
    }
  }
}

TEST(StartupTest, TheBannerIsPrintedUnlessDisabled) {
  http::Settings settings;
  settings.app_name = "vellumwick";
  http::App app(std::move(settings));
  // Capturing has to begin before Start, which prints the banner.
  testing::internal::CaptureStdout();
  // Port 0 lets the system pick a free port.
  ASSERT_TRUE(app.Start("127.0.0.1:0").has_value());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("vellumwick"), std::string::npos);
  app.Shutdown();

  http::App quiet(Served::Quiet());
  testing::internal::CaptureStdout();
  ASSERT_TRUE(quiet.Start("127.0.0.1:0").has_value());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  quiet.Shutdown();
}

}  // namespace
