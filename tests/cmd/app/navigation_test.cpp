// The ways a reader finds from page to page, end to end over the real server
// and a throwaway database: the header's links, the tag index, an article's
// reading time, neighbours and related articles, and the not-found page.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/cmd/app/site_fixture.h"

namespace {

using testsupport::HttpResponse;

// Published first..sixth, a month apart (sixth newest); "hidden" is hidden
// and would be the neighbour and the best related article of "fifth" if it
// showed. "first" has no tags and a body of 400 words.
constexpr const char* kContent = R"sql(
INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES
 (1, 'first', '2024-01-01 10:00:00', 'Первая', REPEAT('<p>слово слово слово слово слово слово слово слово слово слово</p>', 40), 1),
 (2, 'second', '2024-02-01 10:00:00', 'Вторая', '<p>Коротко.</p>', 1),
 (3, 'third', '2024-03-01 10:00:00', 'Третья', '<p>Коротко.</p>', 1),
 (4, 'fourth', '2024-04-01 10:00:00', 'Четвёртая', '<p>Коротко.</p>', 1),
 (5, 'fifth', '2024-05-01 10:00:00', 'Пятая', '<p>Коротко.</p>', 1),
 (6, 'sixth', '2024-06-01 10:00:00', 'Шестая', '<p>Коротко.</p>', 1),
 (9, 'hidden', '2024-05-15 10:00:00', 'Скрытая', '<p>Секрет.</p>', 0);
INSERT INTO tag (id, tag, url) VALUES
 (1, 'Базы', 'db'), (2, 'Веб', 'web'), (3, 'C++ & <b>', 'cpp'), (4, 'Тайное', 'secret'), (5, 'Пустой', 'empty');
INSERT INTO article_tag (article_id, tag_id) VALUES
 (6, 1), (6, 2), (5, 1), (5, 2), (5, 3), (4, 3), (3, 1), (3, 2), (3, 3), (2, 1),
 (9, 1), (9, 2), (9, 3), (9, 4);
)sql";

class Navigation : public testsupport::SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    env["SITE_URL"] = "https://blog.example.test";
    Sql(kContent);
  }
};

bool Has(const HttpResponse& r, std::string_view text) { return r.body.find(text) != std::string::npos; }

// The href of every link of `html` with class `linkClass`, in order.
std::vector<std::string> Links(const std::string& html, const std::string& linkClass) {
  std::vector<std::string> links;
  const std::regex link("<a class=\"" + linkClass + "\" href=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator(); ++it)
    links.push_back((*it)[1].str());
  return links;
}

// The article links of the part of `html` from `start` to the next `end`; none without it.
std::vector<std::string> ArticleLinksIn(const std::string& html, const std::string& start,
                                        const std::string& end) {
  const std::size_t from = html.find(start);
  if (from == std::string::npos) return {};
  const std::string part = html.substr(from, html.find(end, from) - from);
  std::vector<std::string> links;
  static const std::regex kLink("href=\"(/article/[^\"]*)\"");
  for (auto it = std::sregex_iterator(part.begin(), part.end(), kLink); it != std::sregex_iterator(); ++it)
    links.push_back((*it)[1].str());
  return links;
}

TEST_F(Navigation, TheHeaderLinksTheTagIndexAndTheFeed) {
  Start();
  for (const char* target : {"/", "/article/first", "/tag/db", "/tag", "/nope"}) {
    HttpResponse r = Get(target);
    EXPECT_EQ(Links(r.body, "site-nav__link"), (std::vector<std::string>{"/", "/tag", "/feed.atom"}))
        << target;
  }
}

TEST_F(Navigation, TheTagIndexListsUsedTagsMostUsedFirstWithTheirCounts) {
  Start();
  HttpResponse r = Get("/tag");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8");
  std::vector<std::string> shown;
  static const std::regex kChip(
      R"re(<a class="tag-chip" href="([^"]+)">([^<]*) <span class="tag-chip__count"><span class="visually-hidden">статей: </span>(\d+)</span></a>)re");
  for (auto it = std::sregex_iterator(r.body.begin(), r.body.end(), kChip); it != std::sregex_iterator();
       ++it)
    shown.push_back((*it)[1].str() + " " + (*it)[2].str() + " " + (*it)[3].str());
  // Hidden links count for nothing; a tie (3 and 3) goes by name.
  EXPECT_EQ(shown, (std::vector<std::string>{"/tag/db Базы 4", "/tag/cpp C&#43;&#43; &amp; &lt;b&gt; 3",
                                             "/tag/web Веб 3"}));
  EXPECT_FALSE(Has(r, "Тайное"));
  EXPECT_FALSE(Has(r, "Пустой"));
  EXPECT_TRUE(Has(r, "<title>Теги — Vellumwick — блог о программировании</title>")) << r.body.substr(0, 600);
  EXPECT_TRUE(Has(r, "<link rel=\"canonical\" href=\"https://blog.example.test/tag\">"));

  // Kept like the other pages: a change in the database shows after a flush only.
  Sql("DELETE FROM article_tag WHERE tag_id = 3");
  EXPECT_EQ(Get("/tag").body, r.body);
}

TEST_F(Navigation, AnArticleShowsItsReadingTimeNeighboursAndRelatedArticles) {
  Start();
  const struct {
    const char* slug;
    const char* readingTime;
    std::vector<std::string> previous, next, related;
  } cases[] = {
      // The hidden article, published between fifth and sixth and sharing all
      // three tags with fifth, is neither a neighbour nor related. Sixth shares
      // two tags with fifth and with third: the newer comes first.
      {"fifth",
       "1 мин чтения",
       {"/article/fourth"},
       {"/article/sixth"},
       {"/article/third", "/article/sixth", "/article/fourth"}},
      {"sixth",
       "1 мин чтения",
       {"/article/fifth"},
       {},
       {"/article/fifth", "/article/third", "/article/second"}},
      {"first", "3 мин чтения", {}, {"/article/second"}, {}},
      {"fourth",
       "1 мин чтения",
       {"/article/third"},
       {"/article/fifth"},
       {"/article/fifth", "/article/third"}},
  };
  for (const auto& c : cases) {
    HttpResponse r = Get(std::string("/article/") + c.slug);
    ASSERT_EQ(r.status, 200) << c.slug;
    EXPECT_TRUE(Has(r, std::string("<span class=\"post__reading\"> · ") + c.readingTime + "</span>"))
        << c.slug;
    EXPECT_EQ(Links(r.body, "post-nav__link post-nav__link--previous"), c.previous) << c.slug;
    EXPECT_EQ(Links(r.body, "post-nav__link post-nav__link--next"), c.next) << c.slug;
    EXPECT_EQ(ArticleLinksIn(r.body, "<section class=\"related\"", "</section>"), c.related) << c.slug;
    EXPECT_FALSE(Has(r, "/article/hidden")) << c.slug;
  }
}

TEST_F(Navigation, TheNotFoundPageOffersTheNewestArticlesOnceTheIndexIsThere) {
  Start();
  const std::string newest = "<section class=\"error-page__more\"";
  // No page has built the blog index yet, and a missing page reads nothing: the page goes without.
  HttpResponse before = Get("/no/such/page");
  EXPECT_EQ(before.status, 404);
  EXPECT_TRUE(Has(before, "Запрашиваемая вами страница не найдена"));
  EXPECT_FALSE(Has(before, newest));
  EXPECT_FALSE(Has(before, "Все теги"));

  ASSERT_EQ(Get("/article/first").status, 200);  // builds the index
  for (const char* target : {"/no/such/page", "/article/missing", "/article/hidden"}) {
    HttpResponse after = Get(target);
    EXPECT_EQ(after.status, 404) << target;
    EXPECT_TRUE(Has(after, "<a class=\"button button--ghost\" href=\"/tag\">Все теги</a>")) << target;
    EXPECT_EQ(ArticleLinksIn(after.body, newest, "</section>"),
              (std::vector<std::string>{"/article/sixth", "/article/fifth", "/article/fourth"}))
        << target;
  }
  EXPECT_TRUE(MailsAfter(0).empty());
}

}  // namespace
