#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>

#include "lib/monitor/monitor.h"

namespace monitor {
namespace {

TEST(Json, WritesEveryFigureUnderItsKey) {
  Sample s;
  s.process = {.cpu = 1.5, .ram = 123456789, .conns = 3};
  s.host = {.cpu = 12.25, .ram = 8'000'000'000, .total_ram = 16'000'000'000, .load_avg = 0.99, .conns = 42};
  EXPECT_EQ(Json(s),
            R"({"pid":{"cpu":1.5,"ram":123456789,"conns":3},)"
            R"("os":{"cpu":12.25,"ram":8000000000,"total_ram":16000000000,"load_avg":0.99,"conns":42}})");
}

TEST(Json, WritesFractionsAsPlainJsonNumbers) {
  const struct {
    double value;
    std::string_view want;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {1.0 / 3, "0.33"},
      {99.999, "100"},
      {0.004, "0"},
      {1234.5, "1234.5"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
  };
  for (const auto& c : cases) {
    Sample s;
    s.host.load_avg = c.value;
    std::string json = Json(s);
    EXPECT_NE(json.find("\"load_avg\":" + std::string(c.want) + ","), std::string::npos)
        << c.value << ": " << json;
  }
}

// The live answer parses as JSON with exactly the keys a page reads.
TEST(Json, MonitorAnswerHasExactlyTheDocumentedShape) {
  Monitor m(std::chrono::hours(1));
  boost::json::value v = boost::json::parse(m.Json());
  const boost::json::object& top = v.as_object();
  ASSERT_EQ(top.size(), 2u);
  const boost::json::object& pid = top.at("pid").as_object();
  const boost::json::object& os = top.at("os").as_object();
  EXPECT_EQ(pid.size(), 3u);
  EXPECT_EQ(os.size(), 5u);
  for (const char* key : {"cpu", "ram", "conns"}) EXPECT_TRUE(pid.at(key).is_number()) << key;
  for (const char* key : {"cpu", "ram", "total_ram", "load_avg", "conns"}) {
    EXPECT_TRUE(os.at(key).is_number()) << key;
  }
  EXPECT_GT(pid.at("ram").to_number<double>(), 0);
  EXPECT_GT(os.at("total_ram").to_number<double>(), 0);
}

TEST(WantsJson, OnlyTheExactMediaType) {
  const struct {
    std::string_view accept;
    bool want;
  } cases[] = {
      {"application/json", true},
      {"application/json, text/plain", false},
      {"application/json;q=0.9", false},
      {"Application/JSON", false},
      {"text/html,application/xhtml+xml,*/*;q=0.8", false},
      {"*/*", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(WantsJson(c.accept), c.want) << c.accept;
}

TEST(Html, IsOneSelfContainedPageThatPollsItself) {
  std::string_view page = Html();
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_NE(page.find("<title>Метрики</title>"), std::string_view::npos);
  // Polls its own address as JSON with the browser's credentials.
  for (std::string_view part :
       {"'Accept': 'application/json'", "credentials: 'same-origin'", "PERIOD = 2800", "location.pathname"}) {
    EXPECT_NE(page.find(part), std::string_view::npos) << part;
  }
  // Loads nothing else: no external script, style sheet, font or image.
  for (std::string_view outside : {"http:", "https:", "src=", "<link", "@import", "url("}) {
    EXPECT_EQ(page.find(outside), std::string_view::npos) << outside;
  }
}

// A site's own page holds the parts as they are: the whole page is built
// of them, the style and the script exactly the bytes between their tags.
TEST(Parts, AreTheWholePageInPieces) {
  const PageParts parts = Parts();
  const std::string_view page = Html();
  EXPECT_NE(page.find(std::string(parts.style) + "</style>"), std::string_view::npos);
  EXPECT_NE(page.find("<script>\n" + std::string(parts.script) + "</script>"), std::string_view::npos);
  EXPECT_NE(page.find(parts.content), std::string_view::npos);

  EXPECT_TRUE(parts.content.starts_with("<div class=\"monitor\">"));
  EXPECT_EQ(parts.content.find("<h1"), std::string_view::npos);  // the site's page has its own heading
  for (std::string_view tag : {"<style", "<script", "<html", "<body"}) {
    EXPECT_EQ(parts.content.find(tag), std::string_view::npos) << tag;
  }
  EXPECT_FALSE(parts.style.starts_with("<style"));
  EXPECT_FALSE(parts.script.starts_with("<script"));
}

// Shown inside another page, the parts leave it alone: every rule of the
// style selects inside .monitor, and the script looks up nothing by id or
// outside its root element.
TEST(Parts, KeepToTheirOwnElement) {
  const PageParts parts = Parts();
  std::string_view css = parts.style;
  std::size_t rules = 0;
  for (std::size_t open = css.find('{'); open != std::string_view::npos; open = css.find('{', open + 1)) {
    std::size_t start = css.find_last_of("{};", open - 1);
    start = start == std::string_view::npos ? 0 : start + 1;
    std::string_view selector = css.substr(start, open - start);
    while (!selector.empty() && (selector.front() == ' ' || selector.front() == '\n'))
      selector.remove_prefix(1);
    if (selector.starts_with("@media")) continue;
    ++rules;
    EXPECT_TRUE(selector.starts_with(".monitor")) << selector;
    for (std::size_t comma = selector.find(','); comma != std::string_view::npos;
         comma = selector.find(',', comma + 1)) {
      EXPECT_EQ(selector.substr(comma, 10), ", .monitor") << selector;
    }
  }
  EXPECT_GT(rules, 10u);
  EXPECT_EQ(parts.script.find("getElementById"), std::string_view::npos);
  EXPECT_EQ(parts.script.find("document.documentElement"), std::string_view::npos);
  EXPECT_NE(parts.script.find("document.querySelector('.monitor')"), std::string_view::npos);
}

}  // namespace
}  // namespace monitor
