// The search page end to end over the real server and a throwaway database:
// what a table of queries finds over a small fixture (word forms, phrases,
// exclusion, "ё", tags, the preview and meta description), what it never
// finds (hidden and future articles, markup), escaped snippets, hostile
// queries, the results' pages, the notice before the first build, and the
// rebuilds after an admin write and after the cache check sees a change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lib/mysql/db.h"
#include "tests/cmd/app/admin_fixture.h"

namespace {

using testsupport::HttpResponse;

constexpr const char* kSite = "https://blog.example.test";

// Beside the admin fixture's "first" (published) and "hidden": articles
// whose words only they have. "hidden-two" is hidden and "future" is
// published but not yet due; neither may ever be found.
constexpr const char* kContent = R"sql(
INSERT INTO article (id, url, publish_time, title, text, preview_text, meta_desc, is_active) VALUES
 (10, 'pool', '2023-02-01 10:00:00', 'Пул соединений',
  '<p>Каждый <b>сервер</b> держит пул соединений с базой данных.</p>', NULL, NULL, 1),
 (11, 'cache', '2023-03-01 10:00:00', 'Кэш страниц',
  '<p>Кэш страниц ускоряет ответы серверов. Это статья о кэше &amp; памяти.</p>', NULL, NULL, 1),
 (12, 'tests', '2023-04-01 10:00:00', 'Тесты без моков',
  '<p>Много статей о тестах. Ёлка стоит во дворе.</p>', NULL, NULL, 1),
 (13, 'escaping', '2023-05-01 10:00:00', 'Экранирование <script>',
  '<p>Текст про &lt;script&gt;alert(1)&lt;/script&gt; и экранирование.</p>', NULL, NULL, 1),
 (14, 'profiling', '2023-06-01 10:00:00', 'Profiling under load',
  '<p>The profiler shows where servers spend their time.</p>', NULL, NULL, 1),
 (15, 'links', '2023-07-01 10:00:00', 'Ссылки',
  '<p><a href="/x" title="атрибутслово">ссылка</a><!-- комментслово --></p>', 'Анонсслово здесь', 'Метаописание тут', 1),
 (16, 'hidden-two', '2023-08-01 10:00:00', 'Скрытая про сервер', '<p>Тайнопись сервера.</p>', NULL, NULL, 0),
 (17, 'future', '2999-01-01 10:00:00', 'Будущая про сервер', '<p>Завтрашнее о сервере.</p>', NULL, NULL, 1);
INSERT INTO tag (id, tag, url) VALUES (20, 'Производительность', 'perf');
INSERT INTO article_tag (article_id, tag_id) VALUES (10, 1), (11, 20), (14, 20), (16, 20), (17, 20);
)sql";

// The slugs of the results, in order.
std::vector<std::string> Found(const HttpResponse& r) {
  std::vector<std::string> slugs;
  const std::string_view head = "<h2 class=\"search-result__title\"><a href=\"/article/";
  for (std::size_t at = r.body.find(head); at != std::string::npos; at = r.body.find(head, at + 1)) {
    const std::size_t from = at + head.size();
    slugs.push_back(r.body.substr(from, r.body.find('"', from) - from));
  }
  return slugs;
}

std::vector<std::string> Sorted(std::vector<std::string> list) {
  std::sort(list.begin(), list.end());
  return list;
}

// A query's value in an address, as a form sends it.
std::string Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) != 0 && c < 0x80) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

class Search : public testsupport::AdminSiteTest {
 protected:
  void SetUp() override {
    AdminSiteTest::SetUp();
    env["SITE_URL"] = kSite;
    Sql(kContent);
  }

  // The answer for `target` once the index is built (503 until then).
  HttpResponse Ready(const std::string& target) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      HttpResponse r = Get(target);
      if (r.status != 503 || std::chrono::steady_clock::now() > until) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  // Asks for `query` until its results are `want` (any order) or 20 s pass;
  // the last results.
  std::vector<std::string> WaitFound(const std::string& query, const std::vector<std::string>& want) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      const std::vector<std::string> found = Sorted(Found(Ready("/search?q=" + Escaped(query))));
      if (found == Sorted(want) || std::chrono::steady_clock::now() > until) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
};

TEST_F(Search, QueriesFindThePublicArticlesTheyName) {
  Start();
  using Slugs = std::vector<std::string>;
  const struct {
    std::string query;
    Slugs found;  // any order
  } cases[] = {
      {"статьи", {"cache", "first", "tests"}},  // "статья", "статей"
      {"серверов", {"pool", "cache"}},          // "сервер"; never the hidden or future ones
      {"servers", {"profiling"}},               // English forms
      {"ПУЛ", {"pool"}},
      {"елка", {"tests"}},
      {"ёлка", {"tests"}},
      {"\"пул соединений\"", {"pool"}},
      {"\"соединений пул\"", {}},
      {"кэш -памяти", {}},
      {"кэш -моков", {"cache"}},
      {"Производительность", {"cache", "profiling"}},  // a tag's name
      {"Базы", {"first", "pool"}},
      {"анонсслово", {"links"}},    // the preview
      {"метаописание", {"links"}},  // the meta description
      {"атрибутслово", {}},         // attributes are no text
      {"комментслово", {}},
      {"тайнопись", {}},   // hidden
      {"тайна", {}},       // the admin fixture's hidden article
      {"завтрашнее", {}},  // not yet due
      {"экранирование script", {"escaping"}},
      // Hostile and odd queries: signs are text, nothing fails.
      {"\"пул соединений", {"pool"}},
      {"пул AND OR ( NOT", {"pool"}},  // English stop words; no operators
      {"title:пул", {}},               // no field prefixes: "title" is a word too
      {"пул*", {"pool"}},
      {"\x01пул\x7f", {"pool"}},
      {"-", {}},
      {"\"\"\"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const HttpResponse r = Ready("/search?q=" + Escaped(c.query));
    ASSERT_EQ(r.status, 200) << r.body.substr(0, 400);
    EXPECT_EQ(Sorted(Found(r)), Sorted(c.found));
    EXPECT_EQ(Has(r, "Ничего не найдено"), c.found.empty());
    if (!c.found.empty()) {
      EXPECT_TRUE(Has(r, "Найдено статей: " + std::to_string(c.found.size())));
    }
    EXPECT_TRUE(Has(r, "<meta name=\"robots\" content=\"noindex\">"));
  }
  EXPECT_TRUE(MailsAfter(0).empty());
}

TEST_F(Search, AResultShowsTitleDateTagsAndAnEscapedSnippet) {
  Start();
  const HttpResponse r = Ready("/search?q=" + Escaped("экранирование"));
  ASSERT_EQ(Found(r), std::vector<std::string>{"escaping"});
  EXPECT_TRUE(Has(r, ">Экранирование &lt;script&gt;</a>")) << r.body;
  EXPECT_TRUE(Has(r, "1 мая 2023"));
  EXPECT_TRUE(Has(r, "&lt;script&gt;alert(1)&lt;/script&gt; и <mark>экранирование</mark>")) << r.body;
  EXPECT_FALSE(Has(r, "<script>alert"));

  const HttpResponse tagged = Ready("/search?q=" + Escaped("соединений"));
  ASSERT_EQ(Found(tagged), std::vector<std::string>{"pool"});
  EXPECT_TRUE(Has(tagged, "<a class=\"tag-chip\" href=\"/tag/db\">Базы</a>")) << tagged.body;
  EXPECT_TRUE(Has(tagged, "пул <mark>соединений</mark>"));
  EXPECT_TRUE(Has(tagged, "<link rel=\"canonical\" href=\"" + std::string(kSite) +
                              "/search?q=" + Escaped("соединений") + "\">"));
  // The header's field holds the query on its results page.
  EXPECT_TRUE(Has(tagged, "name=\"q\" value=\"соединений\""));
  // Kept nowhere: a page in the page cache would carry an ETag.
  EXPECT_FALSE(tagged.Header("ETag").has_value());
}

TEST_F(Search, TheFormAloneNothingFoundAndSuggestions) {
  Start();
  for (const std::string target : {"/search", "/search?q=", "/search?q=+%20%09", "/search?page=2"}) {
    SCOPED_TRACE(target);
    const HttpResponse r = Get(target);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(Has(r, "class=\"search-form\""));
    EXPECT_FALSE(Has(r, "Ничего не найдено"));
    EXPECT_FALSE(Has(r, "search-count"));
    EXPECT_TRUE(Has(r, "<link rel=\"canonical\" href=\"" + std::string(kSite) + "/search\">"));
  }
  // Every public page carries the form in its header.
  EXPECT_TRUE(Has(Get("/"), "<form class=\"site-search\" action=\"/search\" method=\"get\""));

  const HttpResponse misspelt = Ready("/search?q=" + Escaped("соеденений"));
  EXPECT_TRUE(Has(misspelt, "Ничего не найдено"));
  EXPECT_TRUE(Has(misspelt,
                  "Возможно, вы искали: <a href=\"/search?q=" + Escaped("соединений") + "\">соединений</a>"))
      << misspelt.body;
  // Nothing of a hidden article is suggested.
  EXPECT_FALSE(Has(Ready("/search?q=" + Escaped("тайнописъ")), "Возможно"));
}

TEST_F(Search, HostileInputGetsAPageNeverTheFailurePage) {
  Start();
  const HttpResponse invalid = Ready("/search?q=%FF%FEпул");
  EXPECT_EQ(invalid.status, 400);
  EXPECT_TRUE(Has(invalid, "не в кодировке UTF-8")) << invalid.body;

  // Over 200 characters: cut, and the form shows the cut query.
  std::string lengthy;
  while (lengthy.size() < 600) lengthy += "пул ";
  const HttpResponse cut = Ready("/search?q=" + Escaped(lengthy));
  ASSERT_EQ(cut.status, 200);
  EXPECT_EQ(Found(cut), std::vector<std::string>{"pool"});
  std::string kept;  // 50 words of three letters and a blank: 200 characters, then trimmed
  for (int i = 0; i < 50; ++i) kept += "пул ";
  kept.pop_back();
  EXPECT_TRUE(Has(cut, "value=\"" + kept + "\"")) << cut.body.substr(0, 2000);

  for (const std::string target :
       {"/search?q=%3Cscript%3Ealert(1)%3C%2Fscript%3E", "/search?q=%00%0D%0A", "/search?q=%",
        "/search?q=%E2%80", "/search?q=a&q=%22&page=", "/search?q=%22%22%22%22-%22"}) {
    SCOPED_TRACE(target);
    const HttpResponse r = Ready(target);
    EXPECT_TRUE(r.status == 200 || r.status == 400 || r.status == 404) << r.status;
    EXPECT_FALSE(Has(r, "<script>alert"));
  }
  EXPECT_TRUE(MailsAfter(0).empty());
}

TEST_F(Search, ResultsPageByTen) {
  std::string rows;
  for (int i = 0; i < 12; ++i) {
    if (!rows.empty()) rows += ",";
    rows += "(" + std::to_string(100 + i) + ", 'many-" + std::to_string(i) + "', '2022-01-" +
            (i < 9 ? "0" : "") + std::to_string(i + 1) + " 10:00:00', 'Общее " + std::to_string(i) +
            "', '<p>общее</p>', 1)";
  }
  Sql("INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES " + rows);
  Start();
  const std::string first = "/search?q=" + Escaped("общее");
  const HttpResponse one = Ready(first);
  EXPECT_EQ(Found(one).size(), 10u);
  EXPECT_TRUE(Has(one, "Найдено статей: 12"));
  EXPECT_TRUE(Has(one, "Страница 1 из 2"));
  EXPECT_TRUE(Has(one, "rel=\"next\" href=\"" + first + "&amp;page=2\"")) << one.body;

  const HttpResponse two = Ready(first + "&page=2");
  ASSERT_EQ(two.status, 200);
  EXPECT_EQ(Found(two).size(), 2u);
  EXPECT_TRUE(Has(two, "rel=\"prev\" href=\"" + first + "\""));
  EXPECT_TRUE(Has(two, "<link rel=\"canonical\" href=\"" + std::string(kSite) + first + "&amp;page=2\">"));
  std::vector<std::string> all = Found(one);
  for (const std::string& slug : Found(two)) all.push_back(slug);
  EXPECT_EQ(Sorted(all).size(), 12u);
  EXPECT_EQ(std::unique(all.begin(), all.end()), all.end());

  const HttpResponse toFirst = Get(first + "&page=1");
  EXPECT_EQ(toFirst.status, 301);
  EXPECT_EQ(toFirst.Header("Location").value_or(""), first);
  for (const std::string page : {"3", "0", "01", "x", "-1", "2x", "99999999999999999999"}) {
    SCOPED_TRACE(page);
    const HttpResponse r = Get(first + "&page=" + page);
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(Has(r, "Страница не найдена"));
  }
  // A query without results has its one empty page only.
  EXPECT_EQ(Get("/search?q=zzzz&page=2").status, 404);
  EXPECT_TRUE(MailsAfter(0).empty());
}

// Until the first build is done the page says so with 503; the build waits
// here on a table lock held by the test.
TEST_F(Search, AnswersNotReadyUntilTheFirstBuild) {
  auto pool = mysql::Open(settings().MysqlConfig());
  ASSERT_TRUE(pool) << pool.error().Text();
  const context::Context ctx = context::Background();
  auto locker = (*pool)->Begin(ctx);
  ASSERT_TRUE(locker) << locker.error().Text();
  ASSERT_TRUE(locker->Exec(ctx, "LOCK TABLES article WRITE, article_tag WRITE, tag WRITE"));
  Start();
  const HttpResponse waiting = Get("/search?q=" + Escaped("пул"));
  EXPECT_EQ(waiting.status, 503);
  EXPECT_EQ(waiting.Header("Retry-After").value_or(""), "5");
  EXPECT_TRUE(Has(waiting, "Поиск ещё готовится"));
  EXPECT_TRUE(Has(waiting, "<meta name=\"robots\" content=\"noindex\">"));
  // The empty form needs no index.
  EXPECT_EQ(Get("/search").status, 200);
  ASSERT_TRUE(locker->Exec(ctx, "UNLOCK TABLES"));
  (void)locker->Rollback();
  EXPECT_EQ(Found(Ready("/search?q=" + Escaped("пул"))), std::vector<std::string>{"pool"});
  EXPECT_TRUE(MailsAfter(0).empty());
}

TEST_F(Search, AnAdminWriteRebuildsTheIndex) {
  Start();
  ASSERT_EQ(WaitFound("соединений", {"pool"}), std::vector<std::string>{"pool"});
  ASSERT_EQ(AdminPost("/admin/article/remove/10", "").status, 302);
  EXPECT_EQ(WaitFound("соединений", {}), std::vector<std::string>{});
}

// Another instance's write, seen by the cache check, reaches the index too.
TEST_F(Search, TheCacheCheckRebuildsTheIndex) {
  env["CACHE_CHECK_SECONDS"] = "1";
  Start();
  ASSERT_EQ(WaitFound("соединений", {"pool"}), std::vector<std::string>{"pool"});
  Sql("INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES "
      "(30, 'late', '2023-09-01 10:00:00', 'Поздняя', '<p>Соединения снова.</p>', 1);"
      "UPDATE article SET is_active = 0 WHERE id = 10");
  EXPECT_EQ(WaitFound("соединений", {"late"}), std::vector<std::string>{"late"});
}

}  // namespace
