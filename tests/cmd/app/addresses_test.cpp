// Addresses with Cyrillic letters, quotes and escapes in their slugs, end to
// end over the real server: every address the server writes opens the page
// it names, a browser's escaped spelling opens the stored slug's page (kept
// pages included, without new cache entries), and the admin keeps new slugs
// from reading as another.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "tests/cmd/app/admin_fixture.h"
#include "tests/cmd/app/site_fixture.h"

namespace {

using testsupport::HttpResponse;

constexpr std::string_view kSite = "https://blog.example.test";

// "привет-мир" and "тест" as a browser sends them.
const std::string kPrivet = "%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82-%D0%BC%D0%B8%D1%80";
const std::string kTest = "%D1%82%D0%B5%D1%81%D1%82";

// Four published articles: a Cyrillic slug, one with quotes, one stored with
// an escape in it and a plain one; a Cyrillic tag and "cpp".
constexpr const char* kContent = R"sql(
INSERT INTO article (id, url, publish_time, title, text, preview_text, image, meta_keywords, meta_desc, is_active) VALUES
 (1, 'привет-мир', '2024-05-01 08:30:00', 'Привет, мир', '<p>Текст первой</p>', NULL, NULL, NULL, NULL, 1),
 (2, 'sq''l"i-1', '2024-04-01 08:30:00', 'Кавычки в адресе', '<p>Текст второй</p>', NULL, NULL, NULL, NULL, 1),
 (3, 'A%2Fb', '2024-03-01 08:30:00', 'Экранированный адрес', '<p>Текст третьей</p>', NULL, NULL, NULL, NULL, 1),
 (4, 'plain', '2024-02-01 08:30:00', 'Обычная статья', '<p>Текст четвёртой</p>', NULL, NULL, NULL, NULL, 1);
INSERT INTO tag (id, tag, url) VALUES (1, 'Тестирование', 'тест'), (2, 'Плюсы', 'cpp');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (2, 2), (3, 1), (4, 2);
)sql";

class Addresses : public testsupport::SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    env["SITE_URL"] = std::string(kSite);
    Sql(kContent);
  }
};

// Whether `body` links `path`: as a relative href, or absolute (an href or
// an XML element's text) under the site address.
bool Links(const std::string& body, const std::string& path) {
  const std::string absolute = std::string(kSite) + path;
  for (const std::string& needle : {"\"" + path + "\"", "\"" + absolute + "\"", ">" + absolute + "<"}) {
    if (body.find(needle) != std::string::npos) return true;
  }
  return false;
}

std::string Canonical(const std::string& path) {
  return "<link rel=\"canonical\" href=\"" + std::string(kSite) + path + "\">";
}

TEST_F(Addresses, EveryAddressTheServerWritesOpensAndBrowsersSpellingsToo) {
  Start();
  const struct {
    const char* seen;
    std::string target;
    std::string linkedBy;  // the page that links the target exactly; empty: typed or sent by a browser
    std::string shows;     // empty: the not-found page
  } cases[] = {
      {"an article in Cyrillic as a browser sends it", "/article/" + kPrivet, "/",
       Canonical("/article/" + kPrivet)},
      {"a tag in Cyrillic as a browser sends it", "/tag/" + kTest, "/", Canonical("/tag/" + kTest)},
      {"the tag as the main page used to link it", "/tag/%d1%82%d0%b5%d1%81%d1%82", "",
       Canonical("/tag/" + kTest)},
      {"a slug with quotes, as linked", "/article/sq%27l%22i-1", "/", Canonical("/article/sq%27l%22i-1")},
      {"an escaped letter", "/tag/%63pp", "", Canonical("/tag/cpp")},
      {"a stored slug with an escape in it, as sent", "/article/A%2Fb", "", Canonical("/article/A%252Fb")},
      {"that slug from the main page", "/article/A%252Fb", "/", Canonical("/article/A%252Fb")},
      {"that slug from the sitemap", "/article/A%252Fb", "/sitemap.xml", Canonical("/article/A%252Fb")},
      {"that slug from the feed", "/article/A%252Fb", "/feed.atom", Canonical("/article/A%252Fb")},
      {"the Cyrillic article from the sitemap", "/article/" + kPrivet, "/sitemap.xml",
       Canonical("/article/" + kPrivet)},
      {"the Cyrillic tag from the sitemap", "/tag/" + kTest, "/sitemap.xml", Canonical("/tag/" + kTest)},
      {"the Cyrillic tag from its article", "/tag/" + kTest, "/article/" + kPrivet,
       Canonical("/tag/" + kTest)},
      {"an article from its tag's page", "/article/A%252Fb", "/tag/" + kTest, Canonical("/article/A%252Fb")},
      {"the Cyrillic tag's feed from its page", "/tag/" + kTest + "/feed.atom", "/tag/" + kTest,
       "<title>Тестирование</title>"},
      {"the tag's feed as a browser sends it", "/tag/%d1%82%d0%b5%d1%81%d1%82/feed.atom", "",
       "<title>Тестирование</title>"},
      {"the Cyrillic article's Open Graph address", "/article/" + kPrivet, "/article/" + kPrivet,
       "content=\"" + std::string(kSite) + "/article/" + kPrivet + "\""},
      {"a malformed escape", "/article/%zz", "", ""},
      {"an escape cut short", "/tag/%D1%8", "", ""},
      {"escapes of bytes that are no UTF-8", "/article/%FF%FE", "", ""},
      {"half a character", "/tag/%D1/feed.atom", "", ""},
      {"the decoded slug of nothing stored", "/article/%D0%BD%D0%B5%D1%82", "", ""},
  };
  for (const auto& c : cases) {
    if (!c.linkedBy.empty()) {
      HttpResponse linking = Get(c.linkedBy);
      ASSERT_EQ(linking.status, 200) << c.seen;
      EXPECT_TRUE(Links(linking.body, c.target))
          << c.seen << ": " << c.linkedBy << " does not link " << c.target << "\n"
          << linking.body;
    }
    for (int round = 0; round < 2; ++round) {  // built, then kept
      HttpResponse r = Get(c.target);
      if (c.shows.empty()) {
        EXPECT_EQ(r.status, 404) << c.seen;
        EXPECT_NE(r.body.find("Страница не найдена"), std::string::npos) << c.seen;
        continue;
      }
      EXPECT_EQ(r.status, 200) << c.seen << " round " << round;
      EXPECT_NE(r.body.find(c.shows), std::string::npos) << c.seen << " round " << round << "\n" << r.body;
    }
  }
  EXPECT_TRUE(MailsAfter(0).empty());
}

TEST_F(Addresses, KeptPagesAnswerEverySpellingFromTheEntryOfTheStoredSlug) {
  Start();
  // Each spelling finds the stored slug; the first builds the page, the
  // others, asked for only after the rows changed, would show the change
  // if they made entries of their own.
  const struct {
    std::string first;
    std::vector<std::string> others;
    const char* rename;
    const char* renamed;
  } cases[] = {
      {"/article/" + kPrivet,
       {"/article/%d0%bf%d1%80%d0%b8%d0%b2%d0%b5%d1%82-%d0%bc%d0%b8%d1%80",
        "/article/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82%2D%D0%BC%D0%B8%D1%80",
        "/ARTICLE/%D0%9F%D1%80%D0%B8%D0%B2%D0%B5%D1%82-%D0%BC%D0%B8%D1%80"},  // "Привет-мир"
       "UPDATE article SET title = 'Переименованная' WHERE id = 1",
       "Переименованная"},
      {"/tag/" + kTest,
       {"/tag/%d1%82%d0%b5%d1%81%d1%82", "/tag/%D1%82%D0%B5%D1%81%D1%82/"},
       "UPDATE tag SET tag = 'Переименованный' WHERE id = 1",
       "Переименованный"},
      {"/tag/" + kTest + "/feed.atom",
       {"/tag/%d1%82%d0%b5%d1%81%d1%82/feed.atom", "/tag/%D1%82%D0%95%D1%81%D1%82/feed.atom"},  // "тЕст"
       "UPDATE tag SET tag = 'Снова переименованный' WHERE id = 1",
       "Снова переименованный"},
      {"/article/A%252Fb",
       {"/article/A%2Fb", "/article/a%252fb"},
       "UPDATE article SET title = 'Переименованная тоже' WHERE id = 3",
       "Переименованная тоже"},
  };
  for (const auto& c : cases) {
    HttpResponse first = Get(c.first);
    ASSERT_EQ(first.status, 200) << c.first;
    Sql(c.rename);
    EXPECT_EQ(Get(c.first).body, first.body) << c.first;
    for (const std::string& other : c.others) {
      HttpResponse r = Get(other);
      EXPECT_EQ(r.status, 200) << other;
      EXPECT_EQ(r.body.find(c.renamed), std::string::npos) << other << " was built again";
      EXPECT_EQ(r.body, first.body) << other;
      HttpResponse packed = Get(other, "Accept-Encoding: gzip\r\n");
      EXPECT_EQ(packed.status, 200) << other;
    }
  }
}

class AdminAddresses : public testsupport::AdminSiteTest {
 protected:
  void SetUp() override {
    AdminSiteTest::SetUp();
    // Slugs stored before "%" was refused: the escaped forms of "тест" and "привет".
    Sql("INSERT INTO tag (id, tag, url) VALUES (9, 'Старый', '" + kTest +
        "');"
        "INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES "
        "(9, '%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82', '2022-01-01 00:00:00', 'Старая', '<p>x</p>', 1)");
  }
};

TEST_F(AdminAddresses, NewSlugsRefusePercentAcceptCyrillicAndMindTheirEscapedForm) {
  Start();
  const auto article = [](std::string_view url) {
    return "title=T&text=x&publish_time=2024-01-01&is_active=on&url=" + testsupport::FormEncode(url);
  };
  const struct {
    const char* name;
    std::string target, form;
    const char* message;  // nullptr: stored, and the new slug opens from its escaped link
    std::string opens;
  } cases[] = {
      {"a tag slug with %", "/admin/tag/add", "tag=x&url=" + testsupport::FormEncode("100%"),
       "URL не должен содержать «%»", ""},
      {"an edited tag slug with %", "/admin/tag/edit/7", "url=" + testsupport::FormEncode("a%2Fb"),
       "URL не должен содержать «%»", ""},
      {"a tag slug whose escaped form is stored", "/admin/tag/add",
       "tag=x&url=" + testsupport::FormEncode("тест"), "Тег с данным URL уже существует", ""},
      {"a Cyrillic tag slug", "/admin/tag/add", "tag=x&url=" + testsupport::FormEncode("новый-тег"), nullptr,
       "/tag/%D0%BD%D0%BE%D0%B2%D1%8B%D0%B9-%D1%82%D0%B5%D0%B3"},
      {"an article URL with %", "/admin/article/new", article("скидка-50%"),
       "Поле «Адрес (URL)» не должно содержать «%»", ""},
      {"a saved article URL with %", "/admin/article/save/1", "url=" + testsupport::FormEncode("a%b"),
       "Поле «Адрес (URL)» не должно содержать «%»", ""},
      {"an article URL whose escaped form is stored", "/admin/article/new", article("привет"),
       "Статья с данным URL уже существует", ""},
      {"a Cyrillic article URL", "/admin/article/new", article("новая-статья"), nullptr,
       "/article/%D0%BD%D0%BE%D0%B2%D0%B0%D1%8F-%D1%81%D1%82%D0%B0%D1%82%D1%8C%D1%8F"},
  };
  for (const auto& c : cases) {
    HttpResponse r = AdminPost(c.target, c.form);
    if (c.message != nullptr) {
      EXPECT_EQ(r.status, 200) << c.name;
      EXPECT_TRUE(Has(r, c.message)) << c.name << "\n" << r.body;
      continue;
    }
    EXPECT_EQ(r.status, 302) << c.name << "\n" << r.body;
    HttpResponse opened = Get(c.opens);
    EXPECT_EQ(opened.status, 200) << c.name;
    EXPECT_TRUE(Has(opened, c.opens + "\">")) << c.name;  // its canonical address is the same
  }
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM tag WHERE url LIKE '%\\%%' AND id <> 9"), 0);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE url LIKE '%\\%%' AND id <> 9"), 0);
  // The old escaped slugs still open as sent.
  EXPECT_EQ(Get("/tag/" + kTest).status, 200);
  EXPECT_EQ(Get("/article/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82").status, 200);
}

}  // namespace
