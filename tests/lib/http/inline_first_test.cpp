// Registrations made inline first: what answers on the I/O thread, what is
// deferred to a worker, and that a deferred request runs again from the
// start with nothing of the inline run left in its answer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "lib/http/app.h"
#include "lib/http/detail/file_cache.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"

namespace {

using http_test::Served;
using testsupport::HttpResponse;

std::string_view RunName(const http::Ctx& c) { return c.Inline() ? "inline" : "worker"; }

class InlineFirstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http::App& app = served_.app();
    http::Router fast = app.InlineFirst();
    fast.Get("/kept", [](http::Ctx& c) { return c.Send("kept by " + std::string(RunName(c))); });
    fast.Get("/defer", [](http::Ctx& c) -> error::Expected<void> {
      c.SetHeader("X-Seen-By", RunName(c));
      c.Status(201);
      if (c.Inline()) return c.Defer();
      return c.Send("built by worker");
    });
    // Inline middleware in front of a plain route: the run defers on reaching it.
    fast.Use("/mw", [](http::Ctx& c) {
      c.AppendHeader("X-Mw", RunName(c));
      return c.Next();
    });
    app.Get("/mw/plain", [](http::Ctx& c) { return c.Send("plain by " + std::string(RunName(c))); });
    // A middleware that turns its hand-on's failure into an answer must not
    // make a deferred inline run count as answered.
    fast.Use("/swallow", [](http::Ctx& c) -> error::Expected<void> {
      if (c.Next()) return {};
      return c.Send("swallowed by " + std::string(RunName(c)));
    });
    app.Get("/swallow/x", [](http::Ctx& c) { return c.Send("plain by " + std::string(RunName(c))); });
    fast.Get("/fails", [](http::Ctx& c) -> error::Expected<void> {
      return error::Fail("failed in " + std::string(RunName(c)));
    });
    fast.Get("/throws", [](http::Ctx& c) -> error::Expected<void> {
      throw std::runtime_error("thrown in " + std::string(RunName(c)));
    });
    app.Get("/plain", [](http::Ctx& c) { return c.Send("plain by " + std::string(RunName(c))); });
    app.Get("/defer-outside", [](http::Ctx& c) { return c.Defer(); });
    served_.Start();
  }

  static http::Settings Counting(std::atomic<int>& calls, std::atomic<int>& inline_calls) {
    http::Settings s = Served::Quiet();
    s.error_handler = [&calls, &inline_calls](http::Ctx& c, const error::Error& err) {
      ++calls;
      if (c.Inline()) ++inline_calls;
      c.Status(err.Status().value_or(500));
      return c.Send("error: " + err.Text());
    };
    return s;
  }

  std::atomic<int> errors_{0};
  std::atomic<int> inline_errors_{0};
  Served served_{Counting(errors_, inline_errors_)};
};

TEST_F(InlineFirstTest, AnswersInlineOrRunsAgainOnAWorker) {
  struct Case {
    std::string method, target;
    int status;
    std::string body;
    std::string header, value;  // a header the answer must carry with this value ("" for none)
    int error_calls;
  };
  const Case cases[] = {
      {"GET", "/kept", 200, "kept by inline", "", "", 0},
      {"HEAD", "/kept", 200, "", "Content-Length", "14", 0},
      {"GET", "/defer", 201, "built by worker", "X-Seen-By", "worker", 0},
      {"GET", "/mw/plain", 200, "plain by worker", "X-Mw", "worker", 0},
      {"GET", "/swallow/x", 200, "plain by worker", "", "", 0},
      {"GET", "/fails", 500, "error: failed in worker", "", "", 1},
      {"GET", "/throws", 500, "error: thrown in worker", "", "", 1},
      {"GET", "/plain", 200, "plain by worker", "", "", 0},
      {"GET", "/nope", 404, "error: Cannot GET /nope", "", "", 1},
      {"GET", "/defer-outside", 500, "error: http: Defer() outside an inline run", "", "", 1},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.target);
    const std::string request = tc.method + " " + tc.target + " HTTP/1.1\r\nHost: t\r\n\r\n";
    const bool head = tc.method == "HEAD";
    // Over a socket and through the in-memory transport, which runs requests as a connection does.
    for (bool socket : {true, false}) {
      SCOPED_TRACE(socket ? "socket" : "in memory");
      errors_ = 0;
      HttpResponse r = socket ? testsupport::Exchange(served_.port(), request, head)
                              : testsupport::ParseResponse(served_.app().ServeBytes(request), head);
      EXPECT_EQ(r.status, tc.status);
      EXPECT_EQ(r.body, tc.body);
      if (!tc.header.empty()) {
        EXPECT_EQ(r.Header(tc.header).value_or("<none>"), tc.value);
      }
      EXPECT_EQ(errors_.load(), tc.error_calls);
    }
  }
  EXPECT_EQ(inline_errors_.load(), 0) << "the error handler runs on a worker only";
}

// Inline and deferred answers come back in request order on one connection.
TEST_F(InlineFirstTest, PipelinedAnswersKeepTheirOrder) {
  testsupport::HttpConnection conn(served_.port());
  const char* targets[] = {"/defer", "/kept", "/plain", "/kept", "/mw/plain", "/kept"};
  std::string pipelined;
  for (const char* t : targets) pipelined += std::string("GET ") + t + " HTTP/1.1\r\nHost: t\r\n\r\n";
  conn.Send(pipelined);
  const char* expected[] = {"built by worker", "kept by inline",  "plain by worker",
                            "kept by inline",  "plain by worker", "kept by inline"};
  for (const char* body : expected) {
    std::optional<HttpResponse> r = conn.Read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, body);
  }
}

// An error handler that runs inline first: it answers not-found inline and
// defers the rest; static files answer inline once the file, or its
// absence, is known.
class InlineErrorsAndFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/http-inline-XXXXXX";
    root_ = mkdtemp(dir);
    std::ofstream(root_ / "a.txt") << "file a";

    http::App& app = served_.app();
    http::Router fast = app.InlineFirst();
    fast.Use([](http::Ctx& c) {
      c.SetHeader("X-Run", RunName(c));
      return c.Next();
    });
    fast.Get("/fails", [](http::Ctx&) -> error::Expected<void> { return error::Fail("broken"); });
    fast.Static("/", root_.string());
    served_.Start();
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  static http::Settings InlineErrors(std::atomic<int>& inline_calls) {
    http::Settings s = Served::Quiet();
    s.error_handler_inline_first = true;
    s.error_handler = [&inline_calls](http::Ctx& c, const error::Error& err) -> error::Expected<void> {
      const int code = err.Status().value_or(500);
      c.Status(code);
      if (c.Inline()) {
        ++inline_calls;
        if (code != 404) return c.Defer();  // the status set above must not reach the answer
      }
      return c.Send(std::to_string(code) + " by " + std::string(RunName(c)));
    };
    return s;
  }

  HttpResponse Get(const std::string& target) {
    return testsupport::Exchange(served_.port(), "GET " + target + " HTTP/1.1\r\nHost: t\r\n\r\n");
  }

  std::filesystem::path root_;
  std::atomic<int> inline_errors_{0};
  Served served_{InlineErrors(inline_errors_)};
};

TEST_F(InlineErrorsAndFilesTest, KnownFilesAndNotFoundAnswerInline) {
  struct Case {
    std::string target;
    int status;
    std::string body, run;
  };
  const Case cases[] = {
      // Unknown to the file cache: a worker opens the file, or finds none.
      {"/a.txt", 200, "file a", "worker"},
      {"/missing", 404, "404 by worker", "worker"},
      // Known now.
      {"/a.txt", 200, "file a", "inline"},
      {"/missing", 404, "404 by inline", "inline"},
      // The error handler defers what is not a 404.
      {"/fails", 500, "500 by worker", "worker"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.target);
    HttpResponse r = Get(tc.target);
    EXPECT_EQ(r.status, tc.status);
    EXPECT_EQ(r.body, tc.body);
    EXPECT_EQ(r.Header("X-Run").value_or("<none>"), tc.run);
  }
  // The first 404 deferred before any error; the second and /fails reached the handler inline.
  EXPECT_EQ(inline_errors_.load(), 2);
}

// The deadline counts from when the request was read, not from each run:
// a deferred request does not get a fresh time limit on the worker.
TEST(InlineFirstDeadlineTest, TheWorkersRunKeepsTheDeadlineOfTheRead) {
  using namespace std::chrono_literals;
  http::Settings settings = Served::Quiet();
  settings.limits.request_timeout = 2s;
  Served served(settings);
  served.app().InlineFirst().Get("/slow", [](http::Ctx& c) -> error::Expected<void> {
    if (c.Inline()) {
      std::this_thread::sleep_for(500ms);  // an inline run that took long before deferring
      return c.Defer();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.Context().Remaining().value());
    return c.Send(std::to_string(left.count()));
  });
  served.Start();
  HttpResponse r = testsupport::Exchange(served.port(), "GET /slow HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_EQ(r.status, 200);
  EXPECT_LE(std::stoi(r.body), 1500) << "the worker's run started its own time limit";
}

TEST(FileCacheTest, RemembersMissingPathsUpToItsBound) {
  char dir[] = "/tmp/http-file-cache-XXXXXX";
  const std::filesystem::path root = mkdtemp(dir);
  std::ofstream(root / "present") << "x";
  http::detail::FileCache cache(root.string(), 2);

  EXPECT_FALSE(cache.Find("present").known);
  EXPECT_NE(cache.Get("present"), nullptr);
  for (const char* name : {"gone-1", "gone-2", "gone-3"}) EXPECT_EQ(cache.Get(name), nullptr);

  struct Case {
    const char* name;
    bool known, file;
  };
  const Case cases[] = {
      {"present", true, true}, {"gone-1", true, false}, {"gone-2", true, false}, {"gone-3", false, false}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    http::detail::FileCache::Known k = cache.Find(tc.name);
    EXPECT_EQ(k.known, tc.known);
    EXPECT_EQ(k.file != nullptr, tc.file);
  }
  std::filesystem::remove_all(root);
}

}  // namespace
