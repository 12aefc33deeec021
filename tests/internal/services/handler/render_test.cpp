// The public pages' cache pattern: cached data or a build, stored under the
// page's own key, then one render.
#include "internal/services/handler/render.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "internal/services/cache/cache.h"
#include "lib/http/app.h"
#include "lib/tmpl/value.h"

namespace {

// Shows the text under "v" of the render data and remembers which object it
// was given; the page "broken" fails to render.
class RecordingViews : public http::ViewEngine {
 public:
  error::Expected<void> Load() override { return {}; }
  error::Expected<void> Render(std::string& out, std::string_view name, const http::ViewData& data,
                               std::string_view layout) override {
    last = data.Get<tmpl::Value>();
    if (!last) return error::Fail("not a template value");
    if (name == "broken") return error::Fail("render: template broken does not exist");
    bool found = false;
    out = std::string(layout) + ":" + std::string(last->Type().find(last->Object(), "v", &found).AsText());
    return {};
  }
  const tmpl::Value* last = nullptr;
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

class RenderCached : public testing::Test {
 protected:
  RenderCached() : app_(Settings()) {
    // Like the article page: asked under the slug as sent, kept under its
    // lower-case "stored" form; the slug "missing" has no page.
    app_.Get("/page/:slug", [this](http::Ctx& c) {
      const std::string slug(c.Params("slug"));
      return handler::RenderCached(
          c, *cache_, "page" + slug, "page", [&]() -> error::Expected<handler::PagePlan> {
            ++plans;
            if (slug == "missing") return error::Fail("no such page");
            return handler::PagePlan{"page" + Lower(slug), [this] { return Build(); }};
          });
    });
    app_.Get("/fixed/:name", [this](http::Ctx& c) {
      const std::string name(c.Params("name"));
      return handler::RenderCached(c, *cache_, "fixed" + name, name, [this] { return Build(); });
    });
  }

  http::Settings Settings() {
    http::Settings s;
    s.disable_startup_message = true;
    s.views = views_;
    return s;
  }

  error::Expected<tmpl::Map> Build() {
    ++builds;
    if (fail_builds) return error::Fail("store down");
    return tmpl::Map{{"v", "built" + std::to_string(builds)}};
  }

  // The body of the answer to GET `path`.
  std::string Get(const std::string& path) {
    const std::string reply = app_.ServeBytes("GET " + path + " HTTP/1.1\r\nHost: t\r\n\r\n");
    return reply.substr(reply.find("\r\n\r\n") + 4);
  }

  std::shared_ptr<RecordingViews> views_ = std::make_shared<RecordingViews>();
  std::shared_ptr<cache::cache> cache_ = cache::New(1 << 20);
  http::App app_;
  int plans = 0, builds = 0;
  bool fail_builds = false;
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
  // Hit or miss, the view gets the cached object itself.
  auto stored = cache_->Get("pagehello");
  ASSERT_NE(stored, nullptr);
  Get("/page/HeLLo");
  EXPECT_EQ(views_->last, stored.get());
}

TEST_F(RenderCached, FailuresStoreNothingButAFailedRenderKeepsItsEntry) {
  EXPECT_NE(Get("/page/missing").find("no such page"), std::string::npos);
  EXPECT_EQ(builds, 0);
  fail_builds = true;
  EXPECT_NE(Get("/page/a").find("store down"), std::string::npos);
  EXPECT_NE(Get("/fixed/index").find("store down"), std::string::npos);
  EXPECT_EQ(cache_->Count(), 0u);

  fail_builds = false;
  EXPECT_NE(Get("/fixed/broken").find("template broken does not exist"), std::string::npos);
  EXPECT_NE(cache_->Get("fixedbroken"), nullptr);  // stored before the render
  EXPECT_EQ(Get("/fixed/index"), "_layout:built4");
  EXPECT_EQ(Get("/fixed/index"), "_layout:built4");
  EXPECT_EQ(builds, 4);
}

}  // namespace
