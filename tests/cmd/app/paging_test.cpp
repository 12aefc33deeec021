// Pages of articles and the reads behind each page, end to end over the real
// server and a throwaway database: the paging edges, what a first visit
// costs the database, and the unpaged site when PAGE_SIZE is 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "lib/base64/base64.h"
#include "tests/cmd/app/site_fixture.h"

namespace {

using testsupport::HttpResponse;

constexpr const char* kSite = "https://blog.example.test";

// Published a1..a7, where a4, a5 and a6 share one publish time, so that at 3
// a page the boundary between pages 1 and 2 falls among them: the pages'
// order is 7, 6, 5 | 4, 3, 2 | 1. a8 is hidden and newer than all. Tag "db"
// carries exactly three published articles (1, 3, 5), "web" four (2, 4, 6,
// 7), "empty" none.
constexpr const char* kContent = R"sql(
INSERT INTO article (id, url, publish_time, title, text, preview_text, is_active) VALUES
 (1, 'a1', '2021-01-01 10:00:00', 'Статья 1', '<p>1</p>', 'Анонс 1', 1),
 (2, 'a2', '2022-01-01 10:00:00', 'Статья 2', '<p>2</p>', NULL, 1),
 (3, 'a3', '2023-01-01 10:00:00', 'Статья 3', '<p>3</p>', NULL, 1),
 (4, 'a4', '2023-06-01 12:00:00', 'Статья 4', '<p>4</p>', NULL, 1),
 (5, 'a5', '2023-06-01 12:00:00', 'Статья 5', '<p>5</p>', NULL, 1),
 (6, 'a6', '2023-06-01 12:00:00', 'Статья 6', '<p>6</p>', NULL, 1),
 (7, 'a7', '2024-01-01 10:00:00', 'Статья 7', '<p>7</p>', NULL, 1),
 (8, 'a8', '2025-01-01 10:00:00', 'Статья 8', '<p>8</p>', NULL, 0);
INSERT INTO tag (id, tag, url) VALUES (1, 'Базы', 'db'), (2, 'Веб', 'web'), (3, 'Пустой', 'empty');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (3, 1), (5, 1), (2, 2), (4, 2), (6, 2), (7, 2), (8, 1);
)sql";

bool Has(const HttpResponse& r, std::string_view text) { return r.body.find(text) != std::string::npos; }

// The article slugs a list page shows, in order, each once.
std::vector<std::string> Listed(const HttpResponse& r) {
  std::vector<std::string> slugs;
  const std::string_view head = "<h2 class=\"card__title\"><a href=\"/article/";
  for (std::size_t at = r.body.find(head); at != std::string::npos; at = r.body.find(head, at + 1)) {
    const std::size_t from = at + head.size();
    slugs.push_back(r.body.substr(from, r.body.find('"', from) - from));
  }
  return slugs;
}

// The href of the link with rel="prev" or rel="next"; "" when there is none.
std::string Rel(const HttpResponse& r, std::string_view rel) {
  const std::string marker = "rel=\"" + std::string(rel) + "\" href=\"";
  const std::size_t at = r.body.find(marker);
  if (at == std::string::npos) return "";
  const std::size_t from = at + marker.size();
  return r.body.substr(from, r.body.find('"', from) - from);
}

std::string Title(const HttpResponse& r) {
  const std::size_t from = r.body.find("<title>");
  const std::size_t to = r.body.find("</title>");
  if (from == std::string::npos || to == std::string::npos) return "";
  return r.body.substr(from + 7, to - from - 7);
}

std::string Canonical(const HttpResponse& r) {
  const std::string marker = "<link rel=\"canonical\" href=\"";
  const std::size_t at = r.body.find(marker);
  if (at == std::string::npos) return "";
  const std::size_t from = at + marker.size();
  return r.body.substr(from, r.body.find('"', from) - from);
}

using Slugs = std::vector<std::string>;

class Paging : public testsupport::SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    env["SITE_URL"] = kSite;
    env["PAGE_SIZE"] = "3";
    Sql(kContent);
  }

  // SELECT statements the database has run since the last call, prepared or
  // not. The counter's own query is a SELECT too, counted once per reading.
  std::int64_t SelectsSinceLast() {
    const std::int64_t now = SqlInt(
        "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'COM_SELECT'");
    const std::int64_t ran = now - last_selects_ - 1;
    last_selects_ = now;
    return ran;
  }

  std::int64_t last_selects_ = 0;
};

TEST_F(Paging, PagesOfTheMainPageAndOfATag) {
  Start();
  const struct {
    std::string path;
    int status;
    Slugs listed;
    std::string prev, next;  // the rel="prev" and rel="next" links
    std::string canonical;   // after the site address
    std::string place;       // the pager's text; "" for no pager
  } cases[] = {
      {"/", 200, {"a7", "a6", "a5"}, "", "/page/2", "/", "Страница 1 из 3"},
      {"/page/2", 200, {"a4", "a3", "a2"}, "/", "/page/3", "/page/2", "Страница 2 из 3"},
      {"/page/3", 200, {"a1"}, "/page/2", "", "/page/3", "Страница 3 из 3"},  // the last page
      {"/page/4", 404, {}, "", "", "", ""},                                   // one beyond it
      {"/page/01", 404, {}, "", "", "", ""},
      {"/page/x", 404, {}, "", "", "", ""},
      {"/page/0", 404, {}, "", "", "", ""},
      {"/page/-2", 404, {}, "", "", "", ""},
      {"/page/2x", 404, {}, "", "", "", ""},
      {"/page/+2", 404, {}, "", "", "", ""},
      {"/page/99999999999999999999", 404, {}, "", "", "", ""},
      {"/tag/db", 200, {"a5", "a3", "a1"}, "", "", "/tag/db", ""},  // exactly one full page
      {"/tag/db/page/2", 404, {}, "", "", "", ""},
      {"/tag/web", 200, {"a7", "a6", "a4"}, "", "/tag/web/page/2", "/tag/web", "Страница 1 из 2"},
      {"/tag/web/page/2", 200, {"a2"}, "/tag/web", "", "/tag/web/page/2", "Страница 2 из 2"},
      {"/tag/web/page/3", 404, {}, "", "", "", ""},
      {"/tag/web/page/02", 404, {}, "", "", "", ""},
      {"/tag/missing/page/2", 404, {}, "", "", "", ""},
      {"/tag/empty", 200, {}, "", "", "/tag/empty", ""},
      {"/tag/empty/page/2", 404, {}, "", "", "", ""},
  };
  for (int round = 0; round < 2; ++round) {  // built, then kept
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path + (round ? " (kept)" : ""));
      const HttpResponse r = Get(c.path);
      ASSERT_EQ(r.status, c.status) << r.raw.substr(0, 300);
      if (c.status == 404) {
        EXPECT_TRUE(Has(r, "Страница не найдена"));
        continue;
      }
      EXPECT_EQ(Listed(r), c.listed);
      EXPECT_EQ(Rel(r, "prev"), c.prev);
      EXPECT_EQ(Rel(r, "next"), c.next);
      EXPECT_EQ(Canonical(r), kSite + c.canonical);
      const bool later = c.path.find("/page/") != std::string::npos;
      EXPECT_EQ(Title(r).ends_with(" — страница " + c.path.substr(c.path.rfind('/') + 1)), later) << Title(r);
      EXPECT_EQ(Has(r, "— страница"), later);
      if (c.place.empty()) {
        EXPECT_FALSE(Has(r, "class=\"pager\""));
      } else {
        EXPECT_TRUE(Has(r, c.place));
      }
    }
  }
  EXPECT_TRUE(MailsAfter(0).empty());
}

// A tag whose slug is Cyrillic pages under the address a browser sends, and
// links its pages in the same form; each spelling finds the kept page.
TEST_F(Paging, ACyrillicTagPagesUnderItsEscapedAddress) {
  Sql("INSERT INTO tag (id, tag, url) VALUES (4, 'Тест', 'тест');"
      "INSERT INTO article_tag (article_id, tag_id) VALUES (1, 4), (2, 4), (3, 4), (4, 4)");
  Start();
  const std::string escaped = "/tag/%D1%82%D0%B5%D1%81%D1%82";
  for (const std::string& path :
       {escaped + "/page/2", escaped + "/page/2", std::string("/tag/тест/page/2")}) {
    const HttpResponse r = Get(path);
    ASSERT_EQ(r.status, 200) << path;
    EXPECT_EQ(Listed(r), (Slugs{"a1"})) << path;
    EXPECT_EQ(Rel(r, "prev"), escaped) << path;
    EXPECT_EQ(Canonical(r), kSite + escaped + "/page/2") << path;
  }
  EXPECT_EQ(Rel(Get(escaped), "next"), escaped + "/page/2");
  EXPECT_EQ(Get(escaped + "/page/1").Header("Location"), escaped);
}

TEST_F(Paging, TheFirstPageHasOneAddress) {
  Start();
  for (const auto& [from, to] :
       {std::pair{"/page/1", "/"}, {"/tag/web/page/1", "/tag/web"}, {"/PAGE/1/", "/"}}) {
    const HttpResponse r = Get(from);
    EXPECT_EQ(r.status, 301) << from;
    EXPECT_EQ(r.Header("Location"), to) << from;
  }
}

// Following the "next" links from the first page lists every published
// article once, in order, though three of them share a publish time.
TEST_F(Paging, NextLinksVisitEveryArticleOnce) {
  Start();
  const struct {
    std::string first;
    Slugs all;
  } lists[] = {
      {"/", {"a7", "a6", "a5", "a4", "a3", "a2", "a1"}},
      {"/tag/web", {"a7", "a6", "a4", "a2"}},
  };
  for (const auto& list : lists) {
    Slugs seen;
    int pages = 0;
    for (std::string path = list.first; !path.empty() && pages < 10; ++pages) {
      const HttpResponse r = Get(path);
      ASSERT_EQ(r.status, 200) << path;
      for (const std::string& slug : Listed(r)) seen.push_back(slug);
      path = Rel(r, "next");
    }
    EXPECT_EQ(seen, list.all) << list.first;
  }
}

TEST_F(Paging, AnEmptyBlogIsOneEmptyPage) {
  Sql("DELETE FROM article_tag; DELETE FROM article");
  Start();
  const HttpResponse first = Get("/");
  ASSERT_EQ(first.status, 200);
  EXPECT_TRUE(Listed(first).empty());
  EXPECT_TRUE(Has(first, "Здесь пока пусто"));
  EXPECT_FALSE(Has(first, "class=\"pager\""));
  EXPECT_EQ(Get("/page/2").status, 404);
  EXPECT_EQ(Get("/page/1").status, 301);
}

// A page reads its own rows and one count, and an article page only the
// article: the sidebar and the article's tags come from the blog index,
// read once.
TEST_F(Paging, FirstVisitsCostTheDatabaseOnlyTheirOwnRows) {
  Start();
  SelectsSinceLast();
  const struct {
    const char* path;
    std::int64_t selects;
    const char* why;
  } visits[] = {
      {"/article/a3", 1 + 4, "the article, and once the index: used tags, newest, headings, links"},
      {"/article/a4", 1, "the article; its tags are in the index"},
      {"/article/a4", 0, "kept"},
      {"/article/A5", 1, "another spelling: the article, kept under the stored slug"},
      {"/article/a5", 0, "kept"},
      {"/", 3, "a count, the page's rows, their tags"},
      {"/page/2", 3, "a count, the page's rows, their tags"},
      {"/page/9", 1, "a count only"},
      {"/page/9", 1, "a missing page is not kept"},
      {"/page/x", 0, "no page number reads nothing"},
      {"/tag/web/page/2", 4, "the tag, a count, the page's rows, their tags"},
  };
  for (const auto& v : visits) {
    const HttpResponse r = Get(v.path);
    EXPECT_TRUE(r.status == 200 || r.status == 404) << v.path;
    EXPECT_EQ(SelectsSinceLast(), v.selects) << v.path << ": " << v.why;
  }
}

// First visits of every article at the same moment on a fresh server: one
// of them builds the index, the others wait for it.
TEST_F(Paging, ConcurrentFirstVisitsReadTheIndexOnce) {
  Start();
  SelectsSinceLast();
  std::vector<std::future<int>> visits;
  for (int id = 1; id <= 7; ++id) {
    visits.push_back(
        std::async(std::launch::async, [this, id] { return Get("/article/a" + std::to_string(id)).status; }));
  }
  for (auto& v : visits) EXPECT_EQ(v.get(), 200);
  EXPECT_EQ(SelectsSinceLast(), 4 + 7);
}

// A publish time that does not parse fails the pages that show it and no
// other, each time it is asked for, until the row is fixed.
TEST_F(Paging, ABadPublishTimeFailsOnlyThePagesThatShowIt) {
  // A zero date sorts oldest: a1 is the last page's.
  Sql("SET SESSION sql_mode=''; UPDATE article SET publish_time = '0000-00-00 00:00:00' WHERE id = 1");
  Start();
  for (const char* path : {"/", "/page/2", "/article/a7", "/tag/web"})
    EXPECT_EQ(Get(path).status, 200) << path;
  for (const char* path : {"/page/3", "/page/3", "/tag/db"}) EXPECT_EQ(Get(path).status, 500) << path;
  EXPECT_EQ(MailsAfter(3).size(), 3u);
}

class UnpagedSite : public Paging {
 protected:
  void SetUp() override {
    Paging::SetUp();
    env.erase("PAGE_SIZE");  // 0: every article on one page
  }
};

TEST_F(UnpagedSite, ListsEverythingOnOnePageWithoutPageAddresses) {
  Start();
  const HttpResponse all = Get("/");
  ASSERT_EQ(all.status, 200);
  // Newest first; a4, a5 and a6 share a time and come in the database's order.
  const auto byTime = [](Slugs listed) {
    if (listed.size() == 7) std::sort(listed.begin() + 1, listed.begin() + 4, std::greater<>());
    return listed;
  };
  EXPECT_EQ(byTime(Listed(all)), (Slugs{"a7", "a6", "a5", "a4", "a3", "a2", "a1"}));
  EXPECT_FALSE(Has(all, "class=\"pager\""));
  Slugs web = Listed(Get("/tag/web"));
  ASSERT_EQ(web.size(), 4u);
  std::sort(web.begin() + 1, web.begin() + 3, std::greater<>());
  EXPECT_EQ(web, (Slugs{"a7", "a6", "a4", "a2"}));
  for (const char* path : {"/page/1", "/page/2", "/tag/web/page/2"}) EXPECT_EQ(Get(path).status, 404) << path;
  const HttpResponse article = Get("/article/a1");
  EXPECT_TRUE(Has(article, "/article/a7"));  // the three newest in the sidebar
  EXPECT_FALSE(Has(article, "— страница"));
}

TEST_F(UnpagedSite, ABadPublishTimeAnywhereFailsTheMainPageButNoArticlePage) {
  Sql("SET SESSION sql_mode=''; UPDATE article SET publish_time = '0000-00-00 00:00:00' WHERE id = 1");
  Start();
  EXPECT_EQ(Get("/").status, 500);
  EXPECT_EQ(Get("/article/a2").status, 200);
  EXPECT_EQ(Get("/article/a1").status, 500);  // its own date
  EXPECT_EQ(MailsAfter(2).size(), 2u);
}

// Among the three newest, it fails every article page, and nothing of it is
// kept: once the row is fixed, the next visit succeeds.
TEST_F(UnpagedSite, ABadPublishTimeAmongTheNewestFailsArticlePagesUntilFixed) {
  Sql("SET SESSION sql_mode=''; UPDATE article SET publish_time = '0000-00-00 00:00:00' WHERE id = 1; "
      "UPDATE article SET is_active = 0 WHERE id BETWEEN 2 AND 5");
  Start();
  for (const char* path : {"/article/a7", "/article/a7", "/article/a6"})
    EXPECT_EQ(Get(path).status, 500) << path;
  Sql("UPDATE article SET publish_time = '2020-02-29 00:00:00' WHERE id = 1");
  const HttpResponse fixed = Get("/article/a7");
  EXPECT_EQ(fixed.status, 200);
  EXPECT_TRUE(Has(fixed, "29 февраля 2020"));
  EXPECT_EQ(MailsAfter(3).size(), 3u);
}

// The admin's lists: 50 a page with a page size, all on one without.
class AdminLists : public testsupport::SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    env["ADMIN_USER"] = "admin";
    env["ADMIN_PASSWORD"] = "secret";
    env["PAGE_SIZE"] = "3";
    // 51 published and 52 hidden articles, one a day.
    std::string sql = "INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES ";
    for (int id = 1; id <= 103; ++id) {
      if (id > 1) sql += ", ";
      sql += "(" + std::to_string(id) + ", 'a" + std::to_string(id) + "', DATE_ADD('2020-01-01', INTERVAL " +
             std::to_string(id) + " DAY), 'Статья " + std::to_string(id) + "', 'x', " +
             (id <= 51 ? "1" : "0") + ")";
    }
    Sql(sql);
  }
  HttpResponse AdminGet(const std::string& target) {
    return Get(target, "Authorization: Basic " + base64::Encode("admin:secret") + "\r\n");
  }
  static std::size_t Rows(const HttpResponse& r) {
    std::size_t n = 0;
    for (std::size_t at = r.body.find("data-table__id\""); at != std::string::npos;
         at = r.body.find("data-table__id\"", at + 1))
      ++n;
    return n;
  }
};

TEST_F(AdminLists, ArticlesAndDraftsComeFiftyAPage) {
  Start();
  const struct {
    const char* path;
    int status;
    std::size_t rows;
    const char* first;  // the first row's edit link
    const char* prev;
    const char* next;
  } cases[] = {
      {"/admin", 200, 50, "/admin/article/edit/51", "", "/admin/page/2"},
      {"/admin/page/2", 200, 1, "/admin/article/edit/1", "/admin", ""},
      {"/admin/page/3", 404, 0, "", "", ""},
      {"/admin/page/02", 404, 0, "", "", ""},
      {"/admin/article/drafts", 200, 50, "/admin/article/edit/103", "", "/admin/article/drafts/page/2"},
      {"/admin/article/drafts/page/2", 200, 2, "/admin/article/edit/53", "/admin/article/drafts", ""},
      {"/admin/article/drafts/page/3", 404, 0, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const HttpResponse r = AdminGet(c.path);
    ASSERT_EQ(r.status, c.status) << r.raw.substr(0, 300);
    if (c.status != 200) continue;
    EXPECT_EQ(Rows(r), c.rows);
    EXPECT_TRUE(Has(r, std::string("<a href=\"") + c.first + "\">")) << c.first;
    EXPECT_EQ(Rel(r, "prev"), c.prev);
    EXPECT_EQ(Rel(r, "next"), c.next);
  }
  const HttpResponse first = AdminGet("/admin/page/1");
  EXPECT_EQ(first.status, 301);
  EXPECT_EQ(first.Header("Location"), "/admin");
}

TEST_F(AdminLists, WithoutAPageSizeEachListIsOnePage) {
  env.erase("PAGE_SIZE");
  Start();
  EXPECT_EQ(Rows(AdminGet("/admin")), 51u);
  EXPECT_EQ(Rows(AdminGet("/admin/article/drafts")), 52u);
  EXPECT_EQ(AdminGet("/admin/page/2").status, 404);
}

}  // namespace
