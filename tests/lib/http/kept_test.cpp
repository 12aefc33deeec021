// Routes of two parts: what the kept part answers on the I/O thread, what
// it leaves to the build handler, and that each request's build handler and
// error handler run at most once, with nothing of the kept part's work left
// in a built answer.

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

// Counts what ran for one request.
struct Runs {
  std::atomic<int> kept{0}, builds{0}, errors{0}, kept_errors{0};
  void Reset() { kept = builds = errors = kept_errors = 0; }
};

class KeptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http::App& app = served_.app();
    app.Get("/kept", {.kept = Kept([](http::KeptCtx& c) {
                        c.SendShared(std::make_shared<const http::SharedBody>(std::string("kept bytes")));
                        return http::Kept::kAnswered;
                      }),
                      .build = Build([](http::Ctx& c) { return c.Send("built"); })});
    // What a kept part did before it asked for a build is not in the answer.
    app.Get("/build", {.kept = Kept([](http::KeptCtx& c) {
                         c.Status(201).SetHeader("X-Kept", "left over");
                         return http::Kept::kBuild;
                       }),
                       .build = Build([](http::Ctx& c) { return c.Send("built"); })});
    app.Get("/fails", {.kept = Kept(Miss), .build = Build([](http::Ctx&) -> error::Expected<void> {
                                             return error::Fail("broken");
                                           })});
    app.Get("/throws", {.kept = Kept(Miss), .build = Build([](http::Ctx&) -> error::Expected<void> {
                                              throw std::runtime_error("thrown");
                                            })});
    app.Get("/kept-throws",
            {.kept = Kept([](http::KeptCtx&) -> http::Kept { throw std::runtime_error("kept"); }),
             .build = Build([](http::Ctx& c) { return c.Send("built"); })});
    app.Get("/plain", Build([](http::Ctx& c) { return c.Send("built"); }));
    // Middleware with a kept part in front of a kept route and a plain one.
    app.Use("/mw", {.kept = Kept([](http::KeptCtx& c) {
                      c.AppendHeader("X-Mw", "kept");
                      return http::Kept::kNext;
                    }),
                    .build = Build([](http::Ctx& c) {
                      c.AppendHeader("X-Mw", "build");
                      return c.Next();
                    })});
    app.Get("/mw/kept", {.kept = Kept([](http::KeptCtx& c) {
                           c.SendShared(std::make_shared<const http::SharedBody>(std::string("kept bytes")));
                           return http::Kept::kAnswered;
                         }),
                         .build = Build([](http::Ctx& c) { return c.Send("built"); })});
    app.Get("/mw/plain", Build([](http::Ctx& c) { return c.Send("built"); }));
    served_.Start();
  }

  static http::Kept Miss(http::KeptCtx&) { return http::Kept::kBuild; }

  http::KeptHandler Kept(http::KeptHandler kept) {
    return [this, kept](http::KeptCtx& c) {
      ++runs_.kept;
      return kept(c);
    };
  }
  http::Handler Build(http::Handler build) {
    return [this, build](http::Ctx& c) {
      ++runs_.builds;
      return build(c);
    };
  }

  // Not-found pages answer from kept bytes; every other error is built.
  static http::Settings Counting(Runs& runs) {
    http::Settings s = Served::Quiet();
    s.error_handler = [&runs](http::Ctx& c, const error::Error& err) {
      ++runs.errors;
      c.Status(http::ErrorStatus(err));
      return c.Send("error: " + err.Text());
    };
    s.kept_error_handler = [&runs](http::KeptCtx& c, const error::Error& err) {
      ++runs.kept_errors;
      if (http::ErrorStatus(err) != http::status::kNotFound) return http::Kept::kBuild;
      c.Status(http::status::kNotFound);
      c.SendShared(std::make_shared<const http::SharedBody>(std::string("kept not found")));
      return http::Kept::kAnswered;
    };
    return s;
  }

  Runs runs_;
  Served served_{Counting(runs_)};
};

TEST_F(KeptTest, EachRequestIsAnsweredByTheKeptPartOrBuiltOnce) {
  struct Case {
    std::string method, target;
    int status;
    std::string body;
    std::string header, value;  // a header the answer must carry with this value ("<none>": absent)
    int builds, errors;
  };
  const Case cases[] = {
      {"GET", "/kept", 200, "kept bytes", "", "", 0, 0},
      {"HEAD", "/kept", 200, "", "Content-Length", "10", 0, 0},
      {"GET", "/build", 200, "built", "X-Kept", "<none>", 1, 0},
      {"GET", "/fails", 500, "error: broken", "", "", 1, 1},
      {"GET", "/throws", 500, "error: thrown", "", "", 1, 1},
      {"GET", "/kept-throws", 200, "built", "", "", 1, 0},
      {"GET", "/plain", 200, "built", "", "", 1, 0},
      {"GET", "/mw/kept", 200, "kept bytes", "X-Mw", "kept", 0, 0},
      // The build runs the middleware's build part alone.
      {"GET", "/mw/plain", 200, "built", "X-Mw", "build", 2, 0},
      {"GET", "/nope", 404, "kept not found", "", "", 0, 0},
      {"POST", "/kept", 405, "error: Method Not Allowed", "Allow", "GET, HEAD", 0, 1},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.method + " " + tc.target);
    const std::string request = tc.method + " " + tc.target + " HTTP/1.1\r\nHost: t\r\n\r\n";
    const bool head = tc.method == "HEAD";
    // Over a socket and through the in-memory transport, which runs requests as a connection does.
    for (bool socket : {true, false}) {
      SCOPED_TRACE(socket ? "socket" : "in memory");
      runs_.Reset();
      HttpResponse r = socket ? testsupport::Exchange(served_.port(), request, head)
                              : testsupport::ParseResponse(served_.app().ServeBytes(request), head);
      EXPECT_EQ(r.status, tc.status);
      EXPECT_EQ(r.body, tc.body);
      if (!tc.header.empty()) {
        EXPECT_EQ(r.Header(tc.header).value_or("<none>"), tc.value);
      }
      EXPECT_EQ(runs_.builds.load(), tc.builds);
      EXPECT_EQ(runs_.errors.load(), tc.errors);
      EXPECT_LE(runs_.kept_errors.load(), 1);
    }
  }
}

// Kept and built answers come back in request order on one connection.
TEST_F(KeptTest, PipelinedAnswersKeepTheirOrder) {
  testsupport::HttpConnection conn(served_.port());
  const char* targets[] = {"/build", "/kept", "/plain", "/kept", "/mw/plain", "/kept"};
  std::string pipelined;
  for (const char* t : targets) pipelined += std::string("GET ") + t + " HTTP/1.1\r\nHost: t\r\n\r\n";
  conn.Send(pipelined);
  const char* expected[] = {"built", "kept bytes", "built", "kept bytes", "built", "kept bytes"};
  for (const char* body : expected) {
    std::optional<HttpResponse> r = conn.Read();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->body, body);
  }
}

// Static files: the kept part answers once the file, or its absence, is
// known; a missing file reaches the kept not-found answer through the
// middleware's kept part.
class KeptFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/http-kept-XXXXXX";
    root_ = mkdtemp(dir);
    std::ofstream(root_ / "a.txt") << "file a";

    http::App& app = served_.app();
    app.Static("/", root_.string());
    app.Use({.kept =
                 [](http::KeptCtx& c) {
                   c.SetHeader("X-Run", "kept");
                   return http::Kept::kNext;
                 },
             .build =
                 [](http::Ctx& c) {
                   c.SetHeader("X-Run", "build");
                   return c.Next();
                 }});
    served_.Start();
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  static http::Settings NotFoundKept() {
    http::Settings s = Served::Quiet();
    s.error_handler = [](http::Ctx& c, const error::Error& err) -> error::Expected<void> {
      c.Status(http::ErrorStatus(err));
      return c.Send("built " + std::to_string(http::ErrorStatus(err)));
    };
    s.kept_error_handler = [](http::KeptCtx& c, const error::Error&) {
      c.Status(http::status::kNotFound);
      c.SendShared(std::make_shared<const http::SharedBody>(std::string("kept 404")));
      return http::Kept::kAnswered;
    };
    return s;
  }

  HttpResponse Get(const std::string& target) {
    return testsupport::Exchange(served_.port(), "GET " + target + " HTTP/1.1\r\nHost: t\r\n\r\n");
  }

  std::filesystem::path root_;
  Served served_{NotFoundKept()};
};

TEST_F(KeptFilesTest, KnownFilesAndTheirAbsenceAnswerFromTheKeptPart) {
  struct Case {
    std::string target;
    int status;
    std::string body, run;
  };
  const Case cases[] = {
      // Unknown to the file cache: the build opens the file, or finds none.
      {"/a.txt", 200, "file a", "<none>"},
      {"/missing", 404, "built 404", "build"},
      // Known now.
      {"/a.txt", 200, "file a", "<none>"},
      {"/missing", 404, "kept 404", "kept"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.target);
    HttpResponse r = Get(tc.target);
    EXPECT_EQ(r.status, tc.status);
    EXPECT_EQ(r.body, tc.body);
    EXPECT_EQ(r.Header("X-Run").value_or("<none>"), tc.run);
  }
}

// The deadline counts from when the request was read: time the kept part
// took is not given back to the build handler.
TEST(KeptDeadlineTest, TheBuildKeepsTheDeadlineOfTheRead) {
  using namespace std::chrono_literals;
  http::Settings settings = Served::Quiet();
  settings.limits.request_timeout = 2s;
  Served served(settings);
  served.app().Get("/slow", {.kept =
                                 [](http::KeptCtx&) {
                                   std::this_thread::sleep_for(500ms);  // a kept part that took long
                                   return http::Kept::kBuild;
                                 },
                             .build = [](http::Ctx& c) -> error::Expected<void> {
                               const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   c.Context().Remaining().value());
                               return c.Send(std::to_string(left.count()));
                             }});
  served.Start();
  HttpResponse r = testsupport::Exchange(served.port(), "GET /slow HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_EQ(r.status, 200);
  EXPECT_LE(std::stoi(r.body), 1500) << "the build started its own time limit";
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
