// The public pages' cache pattern: the kept page answered by the kept part;
// otherwise cached data or a build, stored under the page's own key, then
// one render.
#include "internal/services/handler/render.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "internal/services/cache/cache.h"
#include "internal/services/handler/cache_key.h"
#include "internal/services/refresher/refresher.h"
#include "lib/http/app.h"
#include "lib/tmpl/engine.h"
#include "lib/tmpl/value.h"
#include "tests/support/http/client.h"
#include "tests/support/http/gunzip.h"

namespace {

namespace fs = std::filesystem;

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// Templates in a folder of their own: every page shows the text under "v"
// inside "_layout", which counts its renders; "now" reads the clock and
// "broken" fails while it runs.
class Templates {
 public:
  Templates() {
    char pattern[] = "/tmp/render-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    std::ofstream(dir_ / "_layout.html") << "_layout:{{count}}{{embed}}";
    std::ofstream(dir_ / "page.html") << "{{.v}}";
    std::ofstream(dir_ / "index.html") << "{{.v}}";
    // Reads the clock's seconds without showing them: the page lives a second.
    std::ofstream(dir_ / "now.html") << "{{with now}}{{if .Second}}{{end}}{{end}}{{.v}}";
    // Shows the year alone, as the site's footer does.
    std::ofstream(dir_ / "year.html") << "{{with now}}{{.Year}}{{end}}{{.v}}";
    std::ofstream(dir_ / "broken.html") << "{{.v.missing}}";
  }
  ~Templates() { fs::remove_all(dir_); }
  const fs::path& Dir() const { return dir_; }

 private:
  fs::path dir_;
};

class RenderCached : public testing::Test {
 protected:
  RenderCached() : app_(Settings()) {
    (void)views_.AddFunc("count", [this] {
      ++renders;
      return std::string();
    });
    (void)views_.AddFunc("now", [] { return tmpl::Time::Now(); }, {.time_dependent = true});
    auto loaded = views_.Load();
    EXPECT_TRUE(loaded) << loaded.error().Text();
    // Like the article page: asked under the slug as sent, kept under its
    // lower-case "stored" form; the slug "missing" has no page.
    app_.Get("/page/:slug",
             {.kept = [this](http::KeptCtx& c) { return Kept(c, "page", c.Params("slug"), "page"); },
              .build =
                  [this](http::Ctx& c) {
                    const std::string slug(c.Params("slug"));
                    return MarkBuilt(
                        c,
                        handler::RenderCached(
                            c, keeper_, "page" + slug, "page", [&]() -> error::Expected<handler::PagePlan> {
                              ++plans;
                              if (slug == "missing") return error::Fail("no such page");
                              return handler::PagePlan{"page" + Lower(slug), [this] { return Build(); }};
                            }));
                  }});
    app_.Get(
        "/fixed/:name",
        {.kept = [this](http::KeptCtx& c) { return Kept(c, "fixed", c.Params("name"), c.Params("name")); },
         .build =
             [this](http::Ctx& c) {
               const std::string name(c.Params("name"));
               return MarkBuilt(
                   c, handler::RenderCached(c, keeper_, "fixed" + name, name, [this] { return Build(); }));
             }});
  }

  // Tells in "X-Run" which part answered.
  http::Kept Kept(http::KeptCtx& c, std::string_view prefix, std::string_view slug, std::string_view name) {
    const http::Kept kept = handler::SendKeptPage(c, keeper_, handler::CacheKey(prefix, slug).View(), name);
    if (kept == http::Kept::kAnswered) c.SetHeader("X-Run", "kept");
    return kept;
  }
  static error::Expected<void> MarkBuilt(http::Ctx& c, error::Expected<void> result) {
    if (result) c.SetHeader("X-Run", "build");
    return result;
  }

  static http::Settings Settings() {
    http::Settings s;
    s.disable_startup_message = true;
    return s;
  }

  error::Expected<tmpl::Map> Build() {
    ++builds;
    if (fail_builds) return error::Fail("store down");
    if (flush_while_building) cache_->FlushAll();  // a write, or a scheduled time, while it reads
    return tmpl::Map{{"v", "built" + std::to_string(builds)}};
  }

  // Whether the renders (the refresher's included) reach `n` within a second.
  bool RendersReach(int n) {
    for (int i = 0; i < 100 && renders < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return renders >= n;
  }

  // The body of the answer to GET `path`.
  std::string Get(const std::string& path) { return Ask("GET", path).body; }

  // The answer to `method` `path` with `headers` (lines ending "\r\n"),
  // which must be all that came back.
  testsupport::HttpResponse Ask(const std::string& method, const std::string& path,
                                const std::string& headers = "") {
    const std::string raw =
        app_.ServeBytes(method + " " + path + " HTTP/1.1\r\nHost: t\r\n" + headers + "\r\n");
    testsupport::HttpResponse r = testsupport::ParseResponse(raw, method == "HEAD");
    EXPECT_EQ(r.raw.size(), raw.size()) << "more than one answer: " << raw;
    return r;
  }

  Templates templates_;
  tmpl::Engine views_{templates_.Dir(), ".html"};
  std::atomic<int> renders = 0;
  std::shared_ptr<cache::cache> cache_ = cache::New(1 << 20);
  refresher::refresher refresher_{16};
  handler::PageKeeper keeper_{*cache_, views_, refresher_};
  http::App app_;
  int plans = 0, builds = 0;
  bool fail_builds = false;
  bool flush_while_building = false;
};

TEST_F(RenderCached, BuildsOnceUnderThePlannedKeyAndServesEverySpellingFromIt) {
  const struct {
    const char* path;
    const char* body;
    int plans, builds;  // counted so far
  } steps[] = {
      {"/page/Hello", "_layout:built1", 1, 1},  // built, kept under "pagehello" only
      {"/page/hello", "_layout:built1", 1, 1},  // a hit on the asked key: no plan
      {"/page/HELLO", "_layout:built1", 2, 1},  // planned, and the planned key is cached
      {"/page/other", "_layout:built2", 3, 2},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(Get(s.path), s.body) << s.path;
    EXPECT_EQ(plans, s.plans) << s.path;
    EXPECT_EQ(builds, s.builds) << s.path;
  }
  EXPECT_EQ(cache_->Count(), 2u);
  EXPECT_EQ(cache_->Get("pageHello"), nullptr);
  // Once per entry: the hits send the page kept from that render.
  EXPECT_EQ(renders, 2);
  Get("/page/HeLLo");
  EXPECT_EQ(renders, 2);
}

// What a worker must do is never done by the kept part: no plan, build,
// render or gzip copy there; a kept page, plain or gzip, answers there.
TEST_F(RenderCached, OnlyKeptPagesAnswerFromTheKeptPart) {
  const struct {
    const char* path;
    std::string headers;
    const char* run;
    int plans, builds, renders;  // counted so far
  } steps[] = {
      {"/page/Hello", "", "build", 1, 1, 1},                           // built and rendered
      {"/page/hello", "", "kept", 1, 1, 1},                            // kept under the asked key
      {"/page/HELLO", "", "build", 2, 1, 1},                           // planning reads the store
      {"/page/hello", "Accept-Encoding: gzip\r\n", "build", 2, 1, 1},  // the gzip copy is made
      {"/page/hello", "Accept-Encoding: gzip\r\n", "kept", 2, 1, 1},   // and kept
      {"/page/hello", "If-None-Match: *\r\n", "kept", 2, 1, 1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::string(s.path) + " " + s.headers);
    const testsupport::HttpResponse r = Ask("GET", s.path, s.headers);
    EXPECT_EQ(r.Header("X-Run"), s.run);
    EXPECT_EQ(plans, s.plans);
    EXPECT_EQ(builds, s.builds);
    EXPECT_EQ(renders, s.renders);
  }

  // A page that read the clock answers from the kept part, also once its
  // life is over: it is renewed in the background meanwhile.
  EXPECT_EQ(Ask("GET", "/fixed/now").Header("X-Run"), "build");
  EXPECT_EQ(Ask("GET", "/fixed/now").Header("X-Run"), "kept");
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(Ask("GET", "/fixed/now").Header("X-Run"), "kept");
  EXPECT_TRUE(RendersReach(3));
  EXPECT_EQ(builds, 2);  // the pages above and this one, each once
}

TEST_F(RenderCached, FailuresStoreNothingButAFailedRenderKeepsItsEntry) {
  EXPECT_NE(Get("/page/missing").find("no such page"), std::string::npos);
  EXPECT_EQ(builds, 0);
  fail_builds = true;
  EXPECT_NE(Get("/page/a").find("store down"), std::string::npos);
  EXPECT_NE(Get("/fixed/index").find("store down"), std::string::npos);
  EXPECT_EQ(cache_->Count(), 0u);

  fail_builds = false;
  EXPECT_EQ(Ask("GET", "/fixed/broken").status, 500);
  EXPECT_NE(cache_->Get("fixedbroken"), nullptr);  // stored before the render
  EXPECT_EQ(Get("/fixed/index"), "_layout:built4");
  EXPECT_EQ(Get("/fixed/index"), "_layout:built4");
  EXPECT_EQ(builds, 4);
}

TEST_F(RenderCached, APageWhoseGenerationEndedWhileItWasBuiltAnswersButIsNotKept) {
  flush_while_building = true;
  EXPECT_EQ(Get("/fixed/index"), "_layout:built1");
  EXPECT_EQ(Get("/page/a"), "_layout:built2");
  EXPECT_EQ(cache_->Count(), 0u);
  flush_while_building = false;
  EXPECT_EQ(Get("/fixed/index"), "_layout:built3");
  EXPECT_EQ(Get("/fixed/index"), "_layout:built3");
  EXPECT_EQ(cache_->Count(), 1u);
}

TEST_F(RenderCached, AKeptPageIsSentAgainWithoutRenderingUntilTheFlush) {
  EXPECT_EQ(Get("/fixed/index"), "_layout:built1");
  EXPECT_EQ(Get("/fixed/index"), "_layout:built1");
  EXPECT_EQ(Get("/page/a"), "_layout:built2");
  EXPECT_EQ(Get("/page/A"), "_layout:built2");  // another spelling, the same kept page
  EXPECT_EQ(renders, 2);
  ASSERT_NE(cache_->Find("fixedindex").page, nullptr);
  EXPECT_EQ(cache_->Find("fixedindex").page->body->View(), "_layout:built1");

  cache_->FlushAll();
  EXPECT_EQ(Get("/fixed/index"), "_layout:built3");
  EXPECT_EQ(Get("/fixed/index"), "_layout:built3");
  EXPECT_EQ(renders, 3);
}

TEST_F(RenderCached, APageThatReadTheClockIsRenewedOnceInTheBackgroundAfterASecond) {
  EXPECT_EQ(Get("/fixed/now"), "_layout:built1");
  EXPECT_EQ(Get("/fixed/now"), "_layout:built1");
  const auto first = cache_->Find("fixednow").page;
  EXPECT_EQ(renders, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // Every request answers at once with the stale page; one of them posts
  // the renewal, which renders the same data again.
  std::vector<std::thread> readers;
  std::atomic<int> wrong = 0;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        if (Ask("GET", "/fixed/now").Header("X-Run") != "kept") ++wrong;
      }
    });
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(RendersReach(2));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(renders, 2) << "one renewal for the stale page";
  EXPECT_NE(cache_->Find("fixednow").page, first);
  EXPECT_TRUE(cache_->Find("fixednow").page->FreshAt(interfaces::KeptPage::Clock::now()));
  EXPECT_EQ(builds, 1);
}

TEST_F(RenderCached, APageThatShowsOnlyTheYearLivesUntilNewYear) {
  const std::string body = Get("/fixed/year");
  EXPECT_EQ(renders, 1);
  const auto kept = cache_->Find("fixedyear").page;
  ASSERT_NE(kept, nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(Ask("GET", "/fixed/year").Header("X-Run"), "kept");
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(renders, 1) << "nothing to renew";
  // It expires at the next New Year of the local time, not before.
  const auto untilNewYear = tmpl::NextChange(tmpl::TimeUnit::kYear, std::chrono::system_clock::now()) -
                            std::chrono::system_clock::now();
  const auto left = kept->expires - interfaces::KeptPage::Clock::now();
  EXPECT_LT(std::chrono::abs(left - untilNewYear), std::chrono::seconds(5));
}

TEST_F(RenderCached, AFailedRenderKeepsNothing) {
  Get("/fixed/broken");
  Get("/fixed/broken");
  EXPECT_EQ(renders, 2);  // tried again every time
  ASSERT_NE(cache_->Find("fixedbroken").value, nullptr);
  EXPECT_EQ(cache_->Find("fixedbroken").page, nullptr);
}

TEST_F(RenderCached, ConcurrentRequestsGetWholePagesAndRenderOnceOrAFewTimes) {
  // Cached data without a kept page: every thread may find it unrendered.
  cache_->Set("fixedindex", std::make_shared<const tmpl::Value>(tmpl::Map{{"v", "shared"}}), 100);
  std::vector<std::thread> threads;
  std::atomic<int> wrong = 0;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        if (Get("/fixed/index") != "_layout:shared") ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(builds, 0);
  EXPECT_LE(renders, 8);  // at most the requests that found it unrendered at once
  ASSERT_NE(cache_->Find("fixedindex").page, nullptr);
}

TEST_F(RenderCached, TheKeptPageIsSentPlainGzippedOrAs304) {
  const testsupport::HttpResponse plain = Ask("GET", "/fixed/index");
  ASSERT_EQ(plain.status, 200);
  ASSERT_TRUE(plain.Header("ETag"));
  const std::string tag = *plain.Header("ETag");
  const testsupport::HttpResponse packed = Ask("GET", "/fixed/index", "Accept-Encoding: gzip, br\r\n");
  ASSERT_TRUE(packed.Header("ETag"));
  const std::string gzTag = *packed.Header("ETag");
  EXPECT_NE(tag, gzTag);
  EXPECT_EQ(testsupport::Gunzip(packed.body), plain.body);
  EXPECT_EQ(packed.Header("Content-Length"), std::to_string(packed.body.size()));

  const struct {
    const char* method;
    std::string headers;
    int status;
    const char* encoding;  // Content-Encoding; "" when none
    std::string etag;
    std::string body;
  } cases[] = {
      {"GET", "", 200, "", tag, "_layout:built1"},
      {"HEAD", "", 200, "", tag, ""},
      {"GET", "Accept-Encoding: gzip;q=0\r\n", 200, "", tag, "_layout:built1"},
      {"GET", "Accept-Encoding: *\r\n", 200, "gzip", gzTag, packed.body},
      {"HEAD", "Accept-Encoding: gzip\r\n", 200, "gzip", gzTag, ""},
      {"GET", "If-None-Match: " + tag + "\r\n", 304, "", tag, ""},
      {"GET", "If-None-Match: \"x\", W/" + tag + "\r\n", 304, "", tag, ""},
      {"GET", "If-None-Match: *\r\n", 304, "", tag, ""},
      {"GET", "If-None-Match: " + gzTag + "\r\n", 200, "", tag, "_layout:built1"},
      {"GET", "Accept-Encoding: gzip\r\nIf-None-Match: " + gzTag + "\r\n", 304, "gzip", gzTag, ""},
      {"GET", "Accept-Encoding: gzip\r\nIf-None-Match: " + tag + "\r\n", 200, "gzip", gzTag, packed.body},
  };
  for (const auto& k : cases) {
    const testsupport::HttpResponse r = Ask(k.method, "/fixed/index", k.headers);
    const std::string what = std::string(k.method) + " with " + k.headers;
    EXPECT_EQ(r.status, k.status) << what;
    EXPECT_EQ(r.Header("Content-Encoding").value_or(""), k.encoding) << what;
    EXPECT_EQ(r.Header("ETag"), k.etag) << what;
    EXPECT_EQ(r.Header("Vary"), "Accept-Encoding") << what;
    EXPECT_EQ(r.body, k.body) << what;
    if (k.status == 200) {
      EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8") << what;
      // HEAD announces the length of what GET sends.
      EXPECT_EQ(r.Header("Content-Length"),
                std::to_string(k.encoding[0] ? packed.body.size() : plain.body.size()))
          << what;
    }
  }
  EXPECT_EQ(renders, 1);
  // The gzip copy is kept with the page and counted in the entry's size.
  ASSERT_NE(cache_->Find("fixedindex").page->gzip, nullptr);
  EXPECT_EQ(cache_->Find("fixedindex").page->gzip->View(), packed.body);
  EXPECT_GE(cache_->Bytes(), plain.body.size() + packed.body.size());
}

}  // namespace
