// The public pages end to end: the real server over a throwaway database,
// with failure mails caught by a local mail sink.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "tests/cmd/app/site_fixture.h"
#include "tests/support/http/gunzip.h"

namespace {

using testsupport::HttpResponse;

// Published articles 1-4 (4 is the newest), a hidden one, NULL columns, a tag
// used only by the hidden article and a link row stored twice.
constexpr const char* kContent = R"sql(
INSERT INTO article (id, url, publish_time, title, text, preview_text, image, meta_keywords, meta_desc, is_active) VALUES
 (1, 'first', '2021-09-23 18:45:07', 'Первая статья', '<p>Текст первой</p>', 'Анонс первой', '/img/1.svg', 'ключ1', 'описание1', 1),
 (2, 'second', '2022-12-31 23:59:59', 'Вторая статья', '<p>Текст второй</p>', NULL, NULL, NULL, NULL, 1),
 (3, 'third', '2023-01-05 10:00:00', 'Третья статья', '<p>Текст третьей</p>', 'Анонс третьей', NULL, NULL, NULL, 1),
 (4, 'fourth', '2024-05-01 08:30:00', 'Четвёртая статья', '<p>Текст <b>четвёртой</b></p>', NULL, NULL, 'к4', 'о4', 1),
 (5, 'hidden', '2025-01-01 00:00:00', 'Скрытая статья', '<p>секрет</p>', NULL, NULL, NULL, NULL, 0);
INSERT INTO tag (id, tag, url) VALUES (1, 'Базы данных', 'db'), (2, 'Тайное', 'secret'), (3, 'Пустой', 'empty');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (3, 1), (3, 1), (5, 2);
)sql";

class PublicSite : public testsupport::SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    Sql(kContent);
  }
};

// Positions of the needles in the haystack must rise: each after the one before.
::testing::AssertionResult InOrder(const std::string& body, std::initializer_list<std::string> needles) {
  std::size_t from = 0;
  for (const std::string& n : needles) {
    std::size_t at = body.find(n, from);
    if (at == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << n;
    from = at + n.size();
  }
  return ::testing::AssertionSuccess();
}

TEST_F(PublicSite, MainPageListsPublishedArticlesNewestFirst) {
  Start();
  HttpResponse r = Get("/");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_TRUE(InOrder(r.body, {"Четвёртая статья", "Третья статья", "Вторая статья", "Первая статья"}));
  EXPECT_NE(r.body.find("23 сентября 2021"), std::string::npos);
  EXPECT_NE(r.body.find("/article/third"), std::string::npos);
  EXPECT_EQ(r.body.find("Скрытая статья"), std::string::npos);
  EXPECT_NE(r.body.find("?v=7"), std::string::npos);
  EXPECT_FALSE(
      r.Header("Access-Control-Allow-Origin").has_value());  // pages do not reach the cross-origin middleware
  EXPECT_TRUE(MailsAfter(0).empty());
}

TEST_F(PublicSite, ArticlePageShowsBodySidebarAndUsedTags) {
  Start();
  HttpResponse r = Get("/article/fourth");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_NE(r.body.find("<p>Текст <b>четвёртой</b></p>"), std::string::npos);  // the body is trusted HTML
  EXPECT_NE(r.body.find("1 мая 2024"), std::string::npos);
  EXPECT_NE(r.body.find("content=\"о4\""), std::string::npos);
  EXPECT_NE(r.body.find("content=\"к4\""), std::string::npos);
  // The three newest published articles, the page's own first; the oldest is left out.
  EXPECT_TRUE(InOrder(r.body, {"/article/fourth", "/article/third", "/article/second"}));
  EXPECT_EQ(r.body.find("/article/first"), std::string::npos);
  EXPECT_NE(r.body.find("/tag/db"), std::string::npos);
  EXPECT_EQ(r.body.find("/tag/secret"), std::string::npos);  // used only by a hidden article

  HttpResponse bare = Get("/article/second");  // NULL meta texts
  ASSERT_EQ(bare.status, 200) << bare.raw;
  EXPECT_EQ(bare.body.find("name=\"description\""), std::string::npos);
}

TEST_F(PublicSite, TagPageListsItsPublishedArticles) {
  Start();
  HttpResponse r = Get("/tag/db");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_NE(r.body.find("Базы данных"), std::string::npos);
  EXPECT_NE(r.body.find("статьи с тегом Базы данных"), std::string::npos);
  EXPECT_NE(r.body.find("программирование, статьи, блог, Базы данных"), std::string::npos);
  // Article 3 is linked twice and listed twice, newest first.
  EXPECT_TRUE(InOrder(r.body, {"Третья статья", "Третья статья", "Первая статья"}));
  EXPECT_EQ(r.body.find("&lt;br&gt;"), std::string::npos);

  HttpResponse empty = Get("/tag/secret");  // only a hidden article carries it
  ASSERT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body.find("Скрытая статья"), std::string::npos);
}

TEST_F(PublicSite, MissingPagesShowTheNotFoundPageWithoutMail) {
  Start();
  for (const char* target : {"/article/missing", "/article/hidden", "/tag/missing", "/no/such/page", "/tags",
                             "/tag/a/b", "/article/"}) {
    HttpResponse r = Get(target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8") << target;
    EXPECT_NE(r.body.find("Страница не найдена"), std::string::npos) << target;
    EXPECT_NE(r.body.find("Запрашиваемая вами страница не найдена"), std::string::npos) << target;
  }
  EXPECT_EQ(Get("/no/such/page").Header("Access-Control-Allow-Origin"), "*");
  EXPECT_TRUE(MailsAfter(0).empty());
}

TEST_F(PublicSite, RoutesIgnoreCaseAndTrailingSlashes) {
  Start();
  for (const char* target : {"/ARTICLE/third", "/article/third/", "/Tag/db/"}) {
    HttpResponse r = Get(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.body.find("Страница не найдена"), std::string::npos) << target;
  }
}

TEST_F(PublicSite, BadStoredDateGivesTheErrorPageAndOneMailEachTime) {
  Sql("SET SESSION sql_mode=''; INSERT INTO article (id, url, publish_time, title, text, is_active) "
      "VALUES (9, 'zero', '0000-00-00 00:00:00', 'Ноль', 'x', 1)");
  Start();
  for (int attempt = 1; attempt <= 2; ++attempt) {  // nothing is cached for a failed page
    HttpResponse r = Get("/");
    EXPECT_EQ(r.status, 500);
    EXPECT_NE(r.body.find("Внутренняя ошибка сервера, идем исправлять..."), std::string::npos);
  }
  auto mails = MailsAfter(2);
  ASSERT_EQ(mails.size(), 2u);
  const smtptest::Mail& m = mails[0];
  EXPECT_EQ(m.to, std::vector<std::string>{"admin@vellumwick.test"});
  EXPECT_EQ(m.from, "robot@vellumwick.test");
  EXPECT_NE(m.data.find("Subject: Ошибка на сайте vellumwick.ru\r\n"), std::string::npos) << m.data;
  EXPECT_NE(m.data.find("\r\n\r\nКод: 500\r\nТекст: parsing time \"0000-00-00 00:00:00\""), std::string::npos)
      << m.data;

  Sql("UPDATE article SET publish_time = '2020-02-29 00:00:00' WHERE id = 9");
  HttpResponse fixed = Get("/");
  EXPECT_NE(fixed.body.find("29 февраля 2020"), std::string::npos);
}

TEST_F(PublicSite, WrongMethodShowsTheErrorPageWithAllowAndMails405) {
  Start();
  HttpResponse r = testsupport::Request(port, "POST", "/", "Content-Type: text/plain\r\n", "x");
  EXPECT_EQ(r.status, 405) << r.raw;
  EXPECT_EQ(r.Header("Allow"), "GET, HEAD");
  EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "*");
  EXPECT_NE(r.body.find("Внутренняя ошибка"), std::string::npos);
  auto mails = MailsAfter(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].data.find("Код: 405\r\nТекст: Method Not Allowed"), std::string::npos) << mails[0].data;
}

TEST_F(PublicSite, OversizedHeadersMail431AndCloseTheConnection) {
  Start();
  HttpResponse r = Get("/", "X-Filler: " + std::string(5 * 1024, 'a') + "\r\n");
  EXPECT_EQ(r.status, 431) << r.raw.substr(0, 300);
  EXPECT_EQ(r.Header("Connection"), "close");
  EXPECT_NE(r.body.find("Внутренняя ошибка"), std::string::npos);
  auto mails = MailsAfter(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].data.find("Код: 431\r\nТекст: Request Header Fields Too Large"), std::string::npos);
}

TEST_F(PublicSite, ErrorPagesCarryTheirStatus) {
  Start();
  const struct {
    const char* method;
    std::string target, headers;
    int status;
    const char* page;  // the page's heading
  } cases[] = {
      {"GET", "/nope", "", 404, "Страница не найдена"},
      {"GET", "/article/unknown", "", 404, "Страница не найдена"},
      {"GET", "/tag/unknown", "", 404, "Страница не найдена"},
      {"GET", "/article/hidden", "", 404, "Страница не найдена"},
      {"GET", "/css/missing.css", "", 404, "Страница не найдена"},
      {"HEAD", "/nope", "", 404, nullptr},
      {"POST", "/", "", 405, "Внутренняя ошибка"},
      {"GET", "/", "X-Filler: " + std::string(5 * 1024, 'a') + "\r\n", 431, "Внутренняя ошибка"},
      // The declared length alone is over the limit; no body needs to follow.
      {"POST", "/", "Content-Length: " + std::to_string(5 * 1024 * 1024) + "\r\n", 413, "Внутренняя ошибка"},
  };
  for (const auto& c : cases) {
    const std::string name = std::string(c.method) + " " + c.target.substr(0, 40);
    HttpResponse r = c.status == 413
                         ? testsupport::SendRaw(port, std::string(c.method) + " " + c.target +
                                                          " HTTP/1.1\r\nHost: x\r\n" + c.headers + "\r\n")
                         : testsupport::Request(port, c.method, c.target, c.headers);
    EXPECT_EQ(r.status, c.status) << name << "\n" << r.raw.substr(0, 300);
    if (c.page == nullptr) continue;
    EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8") << name;
    EXPECT_NE(r.body.find(c.page), std::string::npos) << name;
  }
  EXPECT_EQ(MailsAfter(3).size(), 3u);  // 405, 431, 413; not-found mails nothing

  Sql("RENAME TABLE article TO article_gone");
  HttpResponse failed = Get("/");
  EXPECT_EQ(failed.status, 500) << failed.raw.substr(0, 300);
  EXPECT_NE(failed.body.find("Внутренняя ошибка"), std::string::npos);
  Sql("RENAME TABLE article_gone TO article");
  auto mails = MailsAfter(4);
  ASSERT_EQ(mails.size(), 4u);
  EXPECT_NE(mails[3].data.find("Код: 500\r\nТекст: "), std::string::npos) << mails[3].data;
  EXPECT_NE(mails[3].data.find("article"), std::string::npos) << mails[3].data;
}

TEST_F(PublicSite, PagesThatSucceedKeepTheirStatus) {
  Start();
  for (const char* target : {"/", "/article/third", "/tag/db", "/css/site.css"}) {
    EXPECT_EQ(Get(target).status, 200) << target;
  }
  EXPECT_TRUE(MailsAfter(0).empty());
}

// Every failure that is mailed is also logged, and a site without mail
// settings records it all the same.
TEST_F(PublicSite, MailedFailuresAreLoggedWithOrWithoutMail) {
  for (const bool with_mail : {true, false}) {
    SCOPED_TRACE(with_mail ? "with mail" : "without mail");
    if (!with_mail) {
      env["SMTP_HOST"] = "";
      port = testsupport::FreePort();
      env["APP_PORT"] = std::to_string(port);
    }
    Start();
    ASSERT_EQ(testsupport::Request(port, "POST", "/").status, 405);
    ASSERT_EQ(Get("/nope").status, 404);
    const std::string log = blog->Stderr();
    EXPECT_TRUE(std::regex_search(
        log,
        std::regex(
            R"((^|\n)\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} request failed: code 405: Method Not Allowed\n)")))
        << log;
    EXPECT_EQ(log.find("code 404"), std::string::npos) << log;
    EXPECT_EQ(log.find("Cannot GET"), std::string::npos) << log;
    // Mails go out from a background thread: let the first run's arrive
    // before its server is killed.
    if (with_mail) {
      EXPECT_EQ(sink.WaitForMails(1, std::chrono::seconds(10)).size(), 1u);
    }
    blog.reset();
  }
  EXPECT_EQ(sink.Mails().size(), 1u);  // only the first run mails
}

// Each request's failure is handled once: one log line and one mail for a
// failure, none for a page or a not-found, whether the page or the
// not-found answer was kept already or had to be built.
TEST_F(PublicSite, EachFailureIsLoggedAndMailedExactlyOnce) {
  Start();
  const struct {
    const char* method;
    const char* target;
    int status;
    int failures;  // log lines and mails it adds
  } steps[] = {
      {"GET", "/", 200, 0},           // built
      {"GET", "/", 200, 0},           // kept
      {"GET", "/nope", 404, 0},       // the not-found page built
      {"GET", "/nope", 404, 0},       // and kept
      {"POST", "/", 405, 1},          // an error, on a kept page's path
      {"POST", "/nope", 404, 0},      // not found under any method
      {"GET", "/article/x", 404, 0},  // a page's own not-found
      {"DELETE", "/tag/db", 405, 1},
  };
  int failures = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.method) + " " + step.target);
    EXPECT_EQ(testsupport::Request(port, step.method, step.target).status, step.status);
    failures += step.failures;
    sink.WaitForMails(failures, std::chrono::seconds(5));
    const std::string log = blog->Stderr();
    int lines = 0;
    for (std::size_t at = log.find("request failed:"); at != std::string::npos;
         at = log.find("request failed:", at + 1))
      ++lines;
    EXPECT_EQ(lines, failures) << log;
    EXPECT_EQ(sink.Mails().size(), static_cast<std::size_t>(failures));
  }
  EXPECT_EQ(MailsAfter(failures).size(), static_cast<std::size_t>(failures));
}

// A client repeating one failure cannot flood the log: beyond 10 a minute
// a line of the same code and text, whatever the path, is only counted (and
// summarised once the minute is over).
TEST_F(PublicSite, RepeatedFailuresAreLoggedTenTimesAMinute) {
  env["SMTP_HOST"] = "";
  Start();
  for (int i = 0; i < 40; ++i) ASSERT_EQ(testsupport::Request(port, "POST", "/").status, 405) << i;
  ASSERT_EQ(testsupport::Request(port, "PUT", "/tag/db").status, 405);
  const std::string log = blog->Stderr();
  std::size_t lines = 0;
  for (std::size_t at = log.find("request failed: code 405"); at != std::string::npos;
       at = log.find("request failed: code 405", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 10u) << log;
}

TEST_F(PublicSite, HeadAnswersWithTheHeadersOfGet) {
  Start();
  HttpResponse get = Get("/");
  HttpResponse head = testsupport::Request(port, "HEAD", "/");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("Content-Length"), get.Header("Content-Length"));
  EXPECT_EQ(head.raw.substr(head.raw.find("\r\n\r\n") + 4), "");
}

// Every header but Date, which moves with the clock.
std::map<std::string, std::string> HeadersButDate(const HttpResponse& r) {
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : r.headers) {
    std::string lower;
    for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower != "date") headers[lower] += headers.contains(lower) ? ", " + value : value;
  }
  return headers;
}

TEST_F(PublicSite, KeptPagesAreTheBytesOfAFreshRenderInEveryForm) {
  Start();
  const struct {
    const char* path;
    int status;
  } pages[] = {{"/", 200}, {"/article/third", 200}, {"/tag/db", 200}, {"/no-such-page", 404}};
  std::map<std::string, HttpResponse> first;
  for (const auto& p : pages) {
    first[p.path] = Get(p.path);  // rendered from data built just now
    ASSERT_EQ(first[p.path].status, p.status) << p.path;
  }
  for (int round = 0; round < 2; ++round) {
    // Round 0 sends the kept pages; the layout shows the current year, so
    // after a second round 1 renders them again from the cached data.
    if (round == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (const auto& p : pages) {
      const HttpResponse& fresh = first[p.path];
      const HttpResponse kept = Get(p.path);
      EXPECT_EQ(kept.status, p.status) << p.path;
      EXPECT_EQ(kept.body, fresh.body) << p.path << " round " << round;
      EXPECT_EQ(HeadersButDate(kept), HeadersButDate(fresh)) << p.path;
      const HttpResponse head = testsupport::Request(port, "HEAD", p.path);
      EXPECT_EQ(HeadersButDate(head), HeadersButDate(fresh)) << p.path;
      EXPECT_EQ(head.raw.substr(head.raw.find("\r\n\r\n") + 4), "") << p.path;

      const HttpResponse packed = Get(p.path, "Accept-Encoding: gzip\r\n");
      EXPECT_EQ(packed.status, p.status) << p.path;
      EXPECT_EQ(packed.Header("Content-Encoding"), "gzip") << p.path;
      // Beside "Origin", which the cross-origin middleware adds to what reaches it.
      EXPECT_NE(packed.Header("Vary").value_or("").find("Accept-Encoding"), std::string::npos) << p.path;
      EXPECT_EQ(packed.Header("Content-Length"), std::to_string(packed.body.size())) << p.path;
      EXPECT_EQ(testsupport::Gunzip(packed.body), fresh.body) << p.path;

      if (p.status != 200) {
        EXPECT_EQ(fresh.Header("ETag"), std::nullopt) << p.path;  // error pages are not revalidated
        continue;
      }
      ASSERT_TRUE(fresh.Header("ETag")) << p.path;
      const HttpResponse again = Get(p.path, "If-None-Match: " + *fresh.Header("ETag") + "\r\n");
      EXPECT_EQ(again.status, 304) << p.path;
      EXPECT_EQ(again.body, "") << p.path;
      const HttpResponse packedAgain = Get(
          p.path, "Accept-Encoding: gzip\r\nIf-None-Match: " + packed.Header("ETag").value_or("") + "\r\n");
      EXPECT_EQ(packedAgain.status, 304) << p.path;
    }
  }
  EXPECT_TRUE(MailsAfter(0).empty());
}

TEST_F(PublicSite, CachedPagesIgnoreDatabaseChanges) {
  Start();
  ASSERT_NE(Get("/article/third").body.find("Третья статья"), std::string::npos);
  ASSERT_NE(Get("/").body.find("Третья статья"), std::string::npos);
  Sql("UPDATE article SET title = 'Новое название' WHERE id = 3");
  EXPECT_EQ(Get("/article/third").body.find("Новое название"), std::string::npos);
  EXPECT_EQ(Get("/").body.find("Новое название"), std::string::npos);
  // A page not built before reads the database now.
  EXPECT_NE(Get("/tag/db").body.find("Новое название"), std::string::npos);
}

TEST_F(PublicSite, EverySpellingOfASlugSharesThePageOfTheStoredSlug) {
  Start();
  // The database matches slugs regardless of case, so these all find rows;
  // each is built at most once, under the slug as stored.
  const struct {
    const char* first;   // builds the page
    const char* stored;  // then answers from it
    const char* others[2];
    const char* rename;  // SQL that a rebuilt page would show
    const char* renamed;
  } cases[] = {
      {"/article/FOURTH",
       "/article/fourth",
       {"/article/Fourth", "/article/fOuRtH"},
       "UPDATE article SET title = 'Переименованная' WHERE id = 4",
       "Переименованная"},
      {"/tag/DB",
       "/tag/db",
       {"/tag/Db", "/tag/dB"},
       "UPDATE tag SET tag = 'Переименованный' WHERE id = 1",
       "Переименованный"},
  };
  for (const auto& c : cases) {
    HttpResponse first = Get(c.first);
    ASSERT_EQ(first.status, 200) << c.first;
    ASSERT_EQ(first.body.find("Страница не найдена"), std::string::npos) << c.first;
    Sql(c.rename);
    HttpResponse stored = Get(c.stored);
    EXPECT_EQ(stored.body.find(c.renamed), std::string::npos) << c.stored << " was built again";
    EXPECT_EQ(stored.body, first.body) << c.stored;
    for (const char* other : c.others) EXPECT_EQ(Get(other).body, first.body) << other;
  }
}

TEST_F(PublicSite, StaticFilesAndPreflight) {
  Start();
  HttpResponse css = Get("/css/site.css");
  ASSERT_EQ(css.status, 200);
  EXPECT_NE(css.Header("Content-Type").value_or("").find("text/css"), std::string::npos);
  ASSERT_TRUE(css.Header("Last-Modified").has_value());
  EXPECT_EQ(Get("/css/site.css", "If-Modified-Since: " + *css.Header("Last-Modified") + "\r\n").status, 304);
  EXPECT_EQ(Get("/css/site.css", "Range: bytes=0-9\r\n").body, css.body);

  HttpResponse preflight = testsupport::Request(
      port, "OPTIONS", "/article/x", "Origin: http://other.test\r\nAccess-Control-Request-Headers: X-A\r\n");
  EXPECT_EQ(preflight.status, 204);
  EXPECT_EQ(preflight.Header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(preflight.Header("Access-Control-Allow-Methods"), "GET,POST,HEAD,PUT,DELETE,PATCH");
  EXPECT_EQ(preflight.Header("Access-Control-Allow-Headers"), "X-A");
  EXPECT_EQ(preflight.body, "");
}

// The page's own links to its files carry STATIC_VERSION and may be kept a
// year; styles and drawings come gzipped; anything else briefly and as it is.
TEST_F(PublicSite, StaticFilesAreCachedByVersionAndCompressedByType) {
  Start();
  const std::string page = Get("/").body;
  std::smatch link;
  ASSERT_TRUE(std::regex_search(page, link, std::regex(R"re(href="(/css/site\.css\?v=[^"]*)")re"))) << page;
  EXPECT_EQ(link[1], "/css/site.css?v=7");

  constexpr const char* kYear = "public, max-age=31536000, immutable";
  constexpr const char* kShort = "public, max-age=300";
  struct Case {
    std::string target;
    bool gzip, vary;
    std::string cache_control;
  };
  const Case cases[] = {
      {"/css/site.css?v=7", true, true, kYear},  {"/css/site.css", true, true, kShort},
      {"/css/site.css?v=6", true, true, kShort}, {"/img/pool.svg", true, true, kShort},
      {"/favicon.ico?v=7", false, false, kYear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    HttpResponse plain = Get(c.target);
    HttpResponse packed = Get(c.target, "Accept-Encoding: gzip, deflate, br\r\n");
    ASSERT_EQ(plain.status, 200);
    ASSERT_EQ(packed.status, 200);
    EXPECT_EQ(packed.Header("Content-Encoding").value_or(""), c.gzip ? "gzip" : "");
    EXPECT_EQ(c.gzip ? testsupport::Gunzip(packed.body).value_or("<not gzip>") : packed.body, plain.body);
    EXPECT_EQ(plain.Header("Content-Encoding").value_or(""), "");
    for (const HttpResponse* r : {&plain, &packed}) {
      EXPECT_EQ(r->Header("Cache-Control").value_or(""), c.cache_control);
      EXPECT_EQ(r->Header("Vary").value_or("").find("Accept-Encoding") != std::string::npos, c.vary);
    }
  }
}

TEST_F(PublicSite, StoredMarkupIsShownAsText) {
  Sql(R"sql(
    UPDATE article SET title = '<script>alert("t")</script>', preview_text = '" onmouseover="alert(1)',
                       image = 'javascript:alert(2)' WHERE id = 3;
    UPDATE tag SET tag = '<img src=x onerror=alert(3)>' WHERE id = 1;)sql");
  Start();
  for (const char* target : {"/", "/article/third", "/tag/db", "/article/first"}) {
    HttpResponse r = Get(target);
    ASSERT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.body.find("<script>alert"), std::string::npos) << target;
    EXPECT_EQ(r.body.find("<img src=x"), std::string::npos) << target;
    EXPECT_EQ(r.body.find("\" onmouseover=\"alert"), std::string::npos) << target;
    EXPECT_EQ(r.body.find("src=\"javascript:"), std::string::npos) << target;
  }
  EXPECT_NE(Get("/").body.find("&lt;script&gt;alert"), std::string::npos);
}

TEST_F(PublicSite, WithoutTemplatesEveryPageIs500AfterAViewsLine) {
  layout.templates = false;
  Start();
  EXPECT_EQ(blog->Stdout().rfind("views: ", 0), 0u) << blog->Stdout();
  for (const char* target : {"/", "/no/such/page"}) {
    HttpResponse r = Get(target);
    EXPECT_EQ(r.status, 500) << target;
    EXPECT_EQ(r.body, "Internal Server Error") << target;
  }
  // "/" failed in its own render, which mails before the error page fails too; not-found mails nothing.
  auto mails = MailsAfter(1);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].data.find("Текст: render: template index does not exist"), std::string::npos)
      << mails[0].data;
}

}  // namespace
