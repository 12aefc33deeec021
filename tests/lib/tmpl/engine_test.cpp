// The engine over a template directory: naming, the first-error rule,
// layouts and embed, and renders on many threads at once.

#include "lib/tmpl/engine.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/lib/tmpl/fixture.h"

namespace tmpl_test {
namespace {

namespace fs = std::filesystem;

// Gives each test its own directory of templates. The process id and the test name make up the
// path, so test processes running side by side don't share files.
class TemplateDir : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("tmpl_test_" + std::to_string(getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an interrupted run may have left under the same name; a stray template there
    // would be loaded with the test's own.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Creates parent directories, so a name may contain slashes. An existing file is replaced, which
  // LoadRunsOnce relies on. The stream is a temporary, closed at the end of its statement, so the
  // text is on disk before a later Load reads it.
  void Write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }

  // Folds success and failure into one string, so that a single comparison covers both. An empty
  // layout renders the page by itself.
  std::string Render(tmpl::Engine& e, std::string_view name, const tmpl::Value& data = {},
                     std::string_view layout = {}) {
    std::string out;
    auto r = e.Render(out, name, data, layout);
    return r ? out : "ERROR: " + r.error().Text();
  }

  fs::path dir_;
};

// The ending is matched with its case: "page.HTML" and "page.htm" are loaded neither under their
// full names nor as "page".
TEST_F(TemplateDir, NamesAreRelativePathsWithoutTheEnding) {
  Write("index.html", "index");
  Write("admin/tag.html", "admin tag");
  Write("admin/deep/x.html", "deep");
  Write("page.HTML", "upper");
  Write("page.htm", "short");
  Write("notes.txt", "text");
  tmpl::Engine e(dir_, ".html");
  ASSERT_TRUE(e.Load());
  EXPECT_EQ(Render(e, "index"), "index");
  EXPECT_EQ(Render(e, "admin/tag"), "admin tag");
  EXPECT_EQ(Render(e, "admin/deep/x"), "deep");
  for (const char* skipped : {"page", "page.HTML", "page.htm", "notes", "notes.txt"}) {
    EXPECT_EQ(Render(e, skipped), std::string("ERROR: render: template ") + skipped + " does not exist");
  }
}

TEST_F(TemplateDir, FirstErrorStopsTheWalkAndKeepsWhatCameBefore) {
  Write("a.html", "a");
  Write("b/x.html", "bx");
  Write("c.html", "line\n{{.x");
  Write("d.html", "d");
  tmpl::Engine e(dir_, ".html");
  auto loaded = e.Load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().Text(), "template: c.html:2: unclosed action");
  EXPECT_EQ(Render(e, "a"), "a");
  EXPECT_EQ(Render(e, "b/x"), "bx");
  EXPECT_EQ(Render(e, "c"), "ERROR: render: template c does not exist");
  EXPECT_EQ(Render(e, "d"), "ERROR: render: template d does not exist");
}

// Both the page and the layout are missing here, and the error names the page: it is looked up
// first.
TEST_F(TemplateDir, MissingDirectoryFailsAndEveryRenderFails) {
  tmpl::Engine e(dir_ / "absent", ".html");
  auto loaded = e.Load();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().Text().find("absent"), std::string::npos);
  EXPECT_EQ(Render(e, "index", {}, "_layout"), "ERROR: render: template index does not exist");
}

// The second Load reports success without reading the directory again, so neither the changed file
// nor the new one shows.
TEST_F(TemplateDir, LoadRunsOnce) {
  Write("a.html", "first");
  tmpl::Engine e(dir_, ".html");
  ASSERT_TRUE(e.Load());
  Write("a.html", "second");
  Write("b.html", "new");
  ASSERT_TRUE(e.Load());
  EXPECT_EQ(Render(e, "a"), "first");
  EXPECT_EQ(Render(e, "b"), "ERROR: render: template b does not exist");
}

TEST_F(TemplateDir, SymlinkedDirectoriesAreNotFollowed) {
  Write("real/x.html", "x");
  fs::create_directory_symlink(dir_ / "real", dir_ / "link");
  tmpl::Engine e(dir_, ".html");
  ASSERT_TRUE(e.Load());
  EXPECT_EQ(Render(e, "real/x"), "x");
  EXPECT_EQ(Render(e, "link/x"), "ERROR: render: template link/x does not exist");
}

TEST_F(TemplateDir, LayoutsAndEmbed) {
  Write("_layout.html", "<main>{{embed}}</main>");
  Write("twice.html", "[{{embed}}|{{embed}}]");
  Write("none.html", "no page here");
  Write("page.html", "<p>{{.title}}</p>");
  Write("calls_embed.html", "{{embed}}");
  tmpl::Engine e(dir_, ".html");
  ASSERT_TRUE(e.Load());
  // The title holds markup so that double escaping would show. The page turns "<T>" into
  // "&lt;T&gt;", and embed must insert that as it is; escaping it again would give
  // "&amp;lt;T&amp;gt;".
  tmpl::Value data = tmpl::Map{{"title", "<T>"}};
  EXPECT_EQ(Render(e, "page", data, "_layout"), "<main><p>&lt;T&gt;</p></main>");
  EXPECT_EQ(Render(e, "page", data, "twice"), "[<p>&lt;T&gt;</p>|<p>&lt;T&gt;</p>]");
  EXPECT_EQ(Render(e, "page", data, "none"), "no page here");
  // Without a layout, embed yields a fixed text and the render still succeeds.
  EXPECT_EQ(Render(e, "calls_embed", data), "layout called unexpectedly.");
  EXPECT_EQ(Render(e, "page", data), "<p>&lt;T&gt;</p>");
  EXPECT_EQ(Render(e, "missing", data, "_layout"), "ERROR: render: template missing does not exist");
  EXPECT_EQ(Render(e, "page", data, "nolayout"), "ERROR: render: layout nolayout does not exist");
}

// Here embed's result becomes the dot and is printed from there. It has to keep its standing as
// markup on the way, or the page's tags would come out escaped.
TEST_F(TemplateDir, EmbedInsideAPipelineIsMarkup) {
  Write("_layout.html", "{{with embed}}[{{.}}]{{end}}");
  Write("page.html", "<b>x</b>");
  tmpl::Engine e(dir_, ".html");
  ASSERT_TRUE(e.Load());
  EXPECT_EQ(Render(e, "page", {}, "_layout"), "[<b>x</b>]");
}

// In name order page.html comes before partials/sidebar.html, so the page is parsed while
// "sidebar" is still undefined. The call therefore can't be resolved at parse time.
TEST_F(TemplateDir, DefinitionsAreSharedAcrossFiles) {
  Write("partials/sidebar.html", "{{define \"sidebar\"}}<aside>{{.}}</aside>{{end}}");
  Write("page.html", "{{template \"sidebar\" .title}}");
  tmpl::Engine e(dir_, ".html");
  ASSERT_TRUE(e.Load());
  EXPECT_EQ(Render(e, "page", tmpl::Map{{"title", "S"}}), "<aside>S</aside>");
}

// The page fails on its second line, after "<p>start</p>" has already been produced. The map has
// no "article", so reading Title from the empty value is the error. The caller's buffer must hold
// none of the partial output.
TEST_F(TemplateDir, FailurePartWayLeavesTheBufferAlone) {
  Write("_layout.html", "<html>{{embed}}</html>");
  Write("page.html", "<p>start</p>\n{{.article.Title}}");
  tmpl::Engine e(dir_, ".html");
  ASSERT_TRUE(e.Load());
  std::string out = "kept";
  auto r = e.Render(out, "page", tmpl::Map{}, "_layout");
  ASSERT_FALSE(r);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(r.error().Text(),
            "template: page.html:2: executing \"page\": can't evaluate field Title of an empty value");
}

// One branch ends inside an href value, the other in plain text, so no single escaping fits what
// follows. Load accepts the file; the error appears when that page is rendered, and other pages
// are unaffected.
TEST_F(TemplateDir, EscapingErrorsAreReturnedByRender) {
  Write("bad.html", "{{if .x}}<a href=\"{{end}}");
  Write("good.html", "ok");
  tmpl::Engine e(dir_, ".html");
  ASSERT_TRUE(e.Load());
  EXPECT_NE(Render(e, "bad").find("branches end in different contexts"), std::string::npos);
  EXPECT_EQ(Render(e, "good"), "ok");
}

// Function names are resolved while parsing, so they must be registered before Load. The name
// "embed" is refused, and after Load so is any new name tried here, even though that Load failed.
// page.html was parsed before the failing file and still renders.
TEST_F(TemplateDir, FunctionsAreRegisteredBeforeLoad) {
  Write("page.html", "{{shout .}}");
  Write("z_other.html", "{{late}}");
  tmpl::Engine e(dir_, ".html");
  ASSERT_TRUE(e.AddFunc("shout", [](std::string s) { return s + "!"; }));
  EXPECT_FALSE(e.AddFunc("embed", [] { return 1; }));
  auto loaded = e.Load();
  ASSERT_FALSE(loaded);  // "late" is not known when z_other.html is parsed
  EXPECT_EQ(loaded.error().Text(), "template: z_other.html:1: function \"late\" not defined");
  EXPECT_FALSE(e.AddFunc("late", [] { return 1; }));
  EXPECT_EQ(Render(e, "page", tmpl::Value("hey")), "hey!");
}

// What counts is the calls a render really makes, in the page or its layout, not those written in
// the template. The unit reported is the finest part of the time that was used: reading Day and
// then Hour gives kHour, while printing the whole time gives kSecond.
TEST_F(TemplateDir, RendersSayWhetherTheyCalledATimeDependentFunction) {
  Write("_layout.html", "<main>{{embed}}</main>");
  Write("clock_layout.html", "{{embed}}{{now.Year}}");
  Write("plain.html", "{{stamp}}");
  Write("clock.html", "{{now.Year}}");
  Write("branch.html", "{{if .late}}{{now.Year}}{{end}}");
  Write("by_value.html", "{{call .f}}");
  Write("month.html", "{{with now}}{{.Month}}{{end}}");
  Write("hour.html", "{{$t := now}}{{$t.Day}} {{$t.Hour}}");
  Write("whole.html", "{{now}}");
  Write("passed.html", "{{printf \"%v\" now}}");
  Write("truth.html", "{{if now}}on{{end}}");
  Write("compared.html", "{{eq now.Year 2024}}");
  tmpl::Engine e(dir_, ".html");
  ASSERT_TRUE(e.AddFunc("now", [] { return tmpl::Time{2024, 5, 17, 9, 30, 5}; }, {.time_dependent = true}));
  ASSERT_TRUE(e.AddFunc("stamp", [] { return std::string("s"); }));
  ASSERT_TRUE(e.Load());
  // These two reach the template as data through {{call .f}}, not by a registered name, so the
  // mark has to travel with the function value itself.
  tmpl::Function clock = tmpl::MakeFunction("clock", [] { return 1; });
  clock.SetTimeDependent();
  tmpl::Function steady = tmpl::MakeFunction("steady", [] { return 2; });

  struct Case {
    const char* page;
    const char* layout;
    tmpl::Value data;
    const char* out;
    bool time_dependent;
    tmpl::TimeUnit unit = tmpl::TimeUnit::kYear;  // the finest part of the clock's time shown
  };
  using enum tmpl::TimeUnit;
  const Case cases[] = {
      {"plain", "", {}, "s", false},
      {"clock", "", {}, "2024", true, kYear},
      {"plain", "_layout", {}, "<main>s</main>", false},
      {"clock", "_layout", {}, "<main>2024</main>", true, kYear},  // called by the page
      {"plain", "clock_layout", {}, "s2024", true, kYear},         // called by the layout
      {"branch", "", tmpl::Map{{"late", false}}, "", false},       // not reached
      {"branch", "", tmpl::Map{{"late", true}}, "2024", true, kYear},
      // A time-dependent function that gives no time: no telling what it shows.
      {"by_value", "", tmpl::Map{{"f", tmpl::Value::FunctionRef(clock)}}, "1", true, kSecond},
      {"by_value", "", tmpl::Map{{"f", tmpl::Value::FunctionRef(steady)}}, "2", false},
      {"month", "", {}, "5", true, kMonth},
      {"hour", "", {}, "17 9", true, kHour},  // the finest part read, through a variable
      {"whole", "", {}, "2024-05-17 09:30:05", true, kSecond},
      {"passed", "", {}, "2024-05-17 09:30:05", true, kSecond},
      {"truth", "", {}, "on", true, kYear},  // no part of it shown
      {"compared", "", {}, "true", true, kYear},
  };
  tmpl::RenderInfo info;  // one info for all: each render sets it afresh
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(e.Render(out, c.page, c.data, c.layout, info)) << c.page;
    EXPECT_EQ(out, c.out) << c.page << " in " << c.layout;
    EXPECT_EQ(info.time_dependent, c.time_dependent) << c.page << " in " << c.layout;
    // For a render that called no time-dependent function, the table's unit is just the default
    // and is not compared.
    if (c.time_dependent) {
      EXPECT_EQ(info.time_unit, c.unit) << c.page << " in " << c.layout;
    }
  }
}

TEST(NextChange, TheNextStartOfTheUnitInLocalTime) {
  const char* zone = std::getenv("TZ");
  // Copied before setenv, which may invalidate the text getenv returned. In a POSIX rule the sign
  // is reversed: "MSK-3" lies three hours east of UTC.
  const std::string saved = zone ? zone : "";
  ::setenv("TZ", "MSK-3", 1);  // UTC+3 all year, as a POSIX rule: no zone files needed
  ::tzset();
  // 2024-12-31 23:59:58.5 in Moscow is 20:59:58.5 UTC.
  const auto now = std::chrono::sys_days{std::chrono::year{2024} / 12 / 31} + std::chrono::hours(20) +
                   std::chrono::minutes(59) + std::chrono::milliseconds(58'500);
  using enum tmpl::TimeUnit;
  const struct {
    tmpl::TimeUnit unit;
    std::chrono::system_clock::duration after;
  } cases[] = {
      {kYear, std::chrono::milliseconds(1'500)},  // midnight of New Year, local
      {kMonth, std::chrono::milliseconds(1'500)}, {kDay, std::chrono::milliseconds(1'500)},
      {kHour, std::chrono::milliseconds(1'500)},  {kMinute, std::chrono::milliseconds(1'500)},
      {kSecond, std::chrono::milliseconds(500)},
  };
  // At 23:59:58.5 the next minute, hour, day, month and year all begin together, 1.5 seconds
  // later; the next second begins after half a second.
  for (const auto& c : cases) {
    EXPECT_EQ(tmpl::NextChange(c.unit, now) - now, c.after) << static_cast<int>(c.unit);
  }
  // In the middle of a month: the next first of the month, and of the year.
  const auto mid = std::chrono::sys_days{std::chrono::year{2024} / 2 / 10} + std::chrono::hours(9);
  // Local midnight is 21:00 UTC of the day before, hence the three hours taken off. The start of 1
  // March 2024 is thus 29 February 21:00 UTC.
  EXPECT_EQ(tmpl::NextChange(kMonth, mid),
            std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} - std::chrono::hours(3));
  EXPECT_EQ(tmpl::NextChange(kYear, mid),
            std::chrono::sys_days{std::chrono::year{2025} / 1 / 1} - std::chrono::hours(3));
  // 09:00 UTC is noon local time, so the next local day begins twelve hours later, at 21:00 UTC on
  // 10 February.
  EXPECT_EQ(tmpl::NextChange(kDay, mid),
            std::chrono::sys_days{std::chrono::year{2024} / 2 / 11} - std::chrono::hours(3));
  // The pointer now tells just whether TZ was set at all; its text comes from the saved copy. The
  // zone belongs to the whole process, so it is restored for the tests that follow.
  if (zone) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

// Eight threads share one loaded engine and one constant data value, each with its own output
// buffer. The titles contain "<" and the tags a quote, and a title is used in a link path, an
// attribute and text, so escaping in several contexts runs concurrently too.
TEST_F(TemplateDir, ParallelRendersMatchOneAtATime) {
  Write("_layout.html", "<body>{{embed}}<footer>{{.title}}</footer></body>");
  Write("list.html",
        "{{range $i, $a := .articles}}<a href=\"/article/{{$a.Title}}\" title=\"{{$a.Title}}\">{{$i}}"
        "{{range $a.Tags}}<i>{{.Tag}}</i>{{end}}</a>{{end}}");
  tmpl::Engine e(dir_, ".html");
  ASSERT_TRUE(e.Load());
  std::vector<ArticleView> articles;
  for (int i = 0; i < 50; ++i) {
    articles.push_back({i, "t<" + std::to_string(i) + ">", {{i, "u", "tag\"" + std::to_string(i)}}, {}});
  }
  auto data =
      std::make_shared<const tmpl::Value>(tmpl::Map{{"title", "Blog"}, {"articles", std::move(articles)}});
  // Rendered before the threads start, this is the reference for all 1600 parallel renders.
  std::string want = Render(e, "list", *data, "_layout");
  ASSERT_FALSE(want.starts_with("ERROR"));
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      std::string out;
      for (int k = 0; k < 200; ++k) {
        // Emptied each round, so the comparison doesn't depend on text left from the round before.
        out.clear();
        if (!e.Render(out, "list", *data, "_layout") || out != want) ++mismatches;
      }
    });
  }
  // The threads hold references to locals of this test, so they must finish before those go away
  // and before the count is read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace tmpl_test
