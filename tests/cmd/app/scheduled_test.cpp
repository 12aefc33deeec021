// Scheduled publishing end to end against the real binary: an article
// published with a later time is missing from every public answer and
// listed as scheduled for the admin, and appears everywhere at its time
// without a write, a flush or a request; the form's two shapes of the
// publish time.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "tests/cmd/app/admin_fixture.h"

namespace {

using namespace std::chrono_literals;
using testsupport::HttpResponse;

// The local date and time `from_now` ahead, as the database stores it.
std::string LocalTimeIn(std::chrono::seconds from_now) {
  const std::time_t at = std::time(nullptr) + from_now.count();
  std::tm local{};
  localtime_r(&at, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

class Scheduled : public testsupport::AdminSiteTest {
 protected:
  void SetUp() override {
    AdminSiteTest::SetUp();
    env["PAGE_SIZE"] = "1";  // so that counts show: a page 2 exists once there are two articles
  }

  // Article 3, "Скоро вышла", published at `publishTime` with the tag "db"
  // (which the first article carries too) and "seven" (which nothing else does).
  void Schedule(const std::string& publishTime) {
    Sql("INSERT INTO article (id, url, publish_time, title, text, preview_text, is_active) VALUES (3, "
        "'soon', '" +
        publishTime + "', 'Скоро вышла', '<p>Новость</p>', 'Анонс скорой', 1); " +
        "INSERT INTO article_tag (article_id, tag_id) VALUES (3, 1), (3, 7)");
  }
};

// Where the scheduled article shows once it is out: an address and what
// tells it is there.
struct Place {
  const char* what;
  const char* path;
  const char* shows;  // nullptr: the page itself answers 200 rather than 404
};
constexpr Place kPlaces[] = {
    {"the main page", "/", "Скоро вышла"},
    {"the main page's count", "/page/2", nullptr},
    {"its own page", "/article/soon", nullptr},
    {"the sidebar's newest", "/article/first", "/article/soon"},
    {"the sidebar's tags", "/article/first", "/tag/seven"},
    {"its tag's page", "/tag/seven", "Скоро вышла"},
    {"a shared tag's count", "/tag/db/page/2", nullptr},
    {"the site feed", "/feed.atom", "/article/soon"},
    {"its tag's feed", "/tag/seven/feed.atom", "/article/soon"},
    {"the sitemap's articles", "/sitemap.xml", "/article/soon"},
    {"the sitemap's tags", "/sitemap.xml", "/tag/seven"},
};

bool Shows(const HttpResponse& r, const Place& place) {
  if (place.shows == nullptr) return r.status == 200;
  return r.status == 200 && r.body.find(place.shows) != std::string::npos;
}

TEST_F(Scheduled, AnArticleIsOutEverywhereAtItsTimeWithoutAWriteOrAFlush) {
  // Far enough ahead for every request before its time, each one kept.
  const std::string at = LocalTimeIn(10s);
  Schedule(at);
  Start();
  const auto due = std::chrono::steady_clock::now() + 10s;
  for (const Place& place : kPlaces) {
    for (int again = 0; again < 2; ++again) {  // the second answer is a kept one
      HttpResponse r = Get(place.path);
      EXPECT_FALSE(Shows(r, place)) << place.what << " before its time: " << r.status << "\n" << r.body;
    }
  }
  EXPECT_EQ(Get("/article/soon").status, 404);
  // The admin sees it among the published ones, with when it comes out.
  HttpResponse list = AdminGet("/admin");
  EXPECT_TRUE(Has(list, "Скоро вышла")) << list.body;
  EXPECT_TRUE(Has(list, "Запланирована на " + std::to_string(std::stoi(at.substr(8, 2))))) << list.body;
  EXPECT_TRUE(Has(list, ", " + at.substr(11, 5) + "</span>")) << list.body;
  ASSERT_LT(std::chrono::steady_clock::now(), due) << "too slow to see it before its time";

  std::this_thread::sleep_until(due + 1500ms);
  for (const Place& place : kPlaces) {
    HttpResponse r = Get(place.path);
    EXPECT_TRUE(Shows(r, place)) << place.what << " after its time: " << r.status << "\n" << r.body;
  }
  EXPECT_FALSE(Has(AdminGet("/admin"), "Запланирована"));
  EXPECT_TRUE(MailsAfter(0).empty());
}

TEST_F(Scheduled, AnArticleForYearsAheadStaysOutAndIsListedForTheAdmin) {
  Schedule("2100-01-01 00:00:00");
  Start();
  for (const Place& place : kPlaces) EXPECT_FALSE(Shows(Get(place.path), place)) << place.what;
  HttpResponse list = AdminGet("/admin");
  EXPECT_TRUE(Has(list, "Запланирована на 1 января 2100, 00:00")) << list.body;
  EXPECT_EQ(list.body.find("Запланирована", list.body.find("Первая статья")), std::string::npos)
      << "an article that is out is not marked";
}

TEST_F(Scheduled, TheFormTakesADateOrADateAndTimeAndRefusesOtherShapes) {
  Start();
  const auto post = [&](std::string_view target, std::string_view url, std::string_view publishTime) {
    return AdminPost(std::string(target),
                     "title=T&text=x&is_active=on&format=html&url=" + testsupport::FormEncode(url) +
                         "&publish_time=" + testsupport::FormEncode(publishTime));
  };
  const std::string bad =
      "Поле «Дата публикации» должно быть датой вида ГГГГ-ММ-ДД или датой и временем вида ГГГГ-ММ-ДДTЧЧ:ММ";
  const struct {
    const char* posted;
    const char* stored;  // nullptr: refused with `bad`
  } cases[] = {
      {"2030-01-02T03:04", "2030-01-02 03:04:00"},
      {"2024-02-29T23:59", "2024-02-29 23:59:00"},
      {"2030-01-02 03:04", nullptr},
      {"2030-01-02T3:04", nullptr},
      {"2030-01-02T03:04:05", nullptr},
      {"2030-01-02T24:00", nullptr},
      {"2030-01-02T10:60", nullptr},
      {"2023-02-29T10:00", nullptr},
      {"2030-01-02T", nullptr},
      {"02.01.2030", nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string url = "shape" + std::to_string(++n);
    HttpResponse r = post("/admin/article/new", url, c.posted);
    if (c.stored) {
      EXPECT_EQ(r.status, 302) << c.posted << "\n" << r.body;
      EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE url = '" + url + "' AND publish_time = '" +
                       c.stored + "'"),
                1)
          << c.posted;
    } else {
      EXPECT_EQ(r.status, 200) << c.posted;
      EXPECT_TRUE(Has(r, bad)) << c.posted << "\n" << r.body;
      EXPECT_TRUE(Has(r, "value=\"" + std::string(c.posted) + "\"")) << "shown again as posted: " << c.posted;
      EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE url = '" + url + "'"), 0) << c.posted;
    }
  }
  // A date alone still works: a new article's at the time of day it is
  // written, a saved one's keeps its time while the date stays.
  ASSERT_EQ(post("/admin/article/new", "dated", "2024-05-06").status, 302);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE url = 'dated' AND DATE(publish_time) = '2024-05-06'"),
            1);

  Sql("UPDATE article SET publish_time = '2023-01-05 10:00:42' WHERE id = 1");
  const struct {
    const char* posted;
    const char* stored;
  } saves[] = {
      {"2023-01-05", "2023-01-05 10:00:42"},        // the stored date: its time stays
      {"2023-01-05T10:00", "2023-01-05 10:00:42"},  // the stored minute: its seconds stay
      {"2023-01-06T11:30", "2023-01-06 11:30:00"},
      {"2023-01-07", "2023-01-07 00:00:00"},  // another date alone: midnight
  };
  for (const auto& s : saves) {
    HttpResponse r = post("/admin/article/save/1", "first", s.posted);
    EXPECT_EQ(r.status, 302) << s.posted << "\n" << r.body;
    EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE id = 1 AND publish_time = '" +
                     std::string(s.stored) + "'"),
              1)
        << s.posted;
  }
  // The edit page shows the stored date and time in the field.
  HttpResponse edit = AdminGet("/admin/article/edit/1");
  EXPECT_TRUE(Has(edit, "type=\"datetime-local\" value=\"2023-01-07T00:00\"")) << edit.body;
}

}  // namespace
