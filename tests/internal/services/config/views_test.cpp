// The view engine the program builds: its template folder relative to the
// working directory, and the functions it registers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "internal/services/config/config.h"
#include "internal/services/env/env.h"
#include "lib/tmpl/engine.h"
#include "lib/tmpl/value.h"

namespace {

namespace fs = std::filesystem;

// Runs in a working directory two levels below a template directory that
// holds "index" and "_layout", as the server does from cmd/app.
class Views : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/views-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "internal/templates");
    fs::create_directories(root_ / "cmd/app");
    std::ofstream(root_ / "internal/templates/index.html") << "<p>{{.title}}</p>";
    std::ofstream(root_ / "internal/templates/_layout.html") << "<main>{{embed}}</main>";
    std::ofstream(root_ / "internal/templates/clock.html") << "{{with now}}{{.Year}}{{end}}";
    old_ = fs::current_path();
    fs::current_path(root_ / "cmd/app");
    views_ = config::initEngine(settings_);
    ASSERT_TRUE(views_->Load());
  }
  void TearDown() override {
    if (!old_.empty()) fs::current_path(old_);
    fs::remove_all(root_);
  }

  env::env settings_;
  std::shared_ptr<tmpl::Engine> views_;
  fs::path root_, old_;
};

TEST_F(Views, RendersATemplateValue) {
  const tmpl::Value data(tmpl::Map{{"title", "<Блог>"}});
  std::string out;
  auto r = views_->Render(out, "index", data, "_layout");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(out, "<main><p>&lt;Блог&gt;</p></main>");
}

TEST_F(Views, ARenderTellsWhetherItReadTheClock) {
  const tmpl::Value data(tmpl::Map{{"title", "t"}});
  const struct {
    const char* page;
    const char* layout;
    bool timeDependent;
  } cases[] = {
      {"index", "_layout", false},
      {"clock", "_layout", true},   // in the page
      {"index", "clock", true},     // in the layout
      {"index", "_layout", false},  // a render after one that read the clock starts clean
  };
  for (const auto& k : cases) {
    std::string out;
    tmpl::RenderInfo info;
    auto r = views_->Render(out, k.page, data, k.layout, info);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(info.time_dependent, k.timeDependent) << k.page << " in " << k.layout;
  }
}

}  // namespace
