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

}  // namespace
}  // namespace monitor
