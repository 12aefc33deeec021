/*
 * Builds sitemaps from in-memory articles and tags, parses the XML back into pairs of address and
 * modification time, and compares these in document order. Parsing undoes the escaping, so
 * entities are looked for in the raw text instead. The robots text is compared as a whole.
 */
#include "internal/services/feed/sitemap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/internal/services/feed/parse_xml.h"

namespace {

using models::ArticlePreview;
using models::Tag;

struct Url {
  std::string loc, lastmod;
  bool operator==(const Url&) const = default;
};

// gtest finds this operator through the argument's namespace and prints a mismatch as readable
// pairs.
std::ostream& operator<<(std::ostream& out, const Url& url) { return out << url.loc << " @ " << url.lastmod; }

std::vector<Url> Urls(const std::string& xml) {
  pugi::xml_document doc;
  EXPECT_TRUE(ParseXml(xml, doc));
  const auto root = doc.child("urlset");
  EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.sitemaps.org/schemas/sitemap/0.9");
  std::vector<Url> urls;
  // child_value gives "" for an absent element, so an entry without a modification time compares
  // equal to "".
  for (auto url : root.children("url")) urls.push_back({url.child_value("loc"), url.child_value("lastmod")});
  return urls;
}

TEST(SitemapTest, ListsTheMainPageEveryGivenArticleAndTag) {
  const std::vector<ArticlePreview> articles = {
      {2, "привет", "Title \"<&>\" ]]>\x01", "2023-02-01 08:00:00", {}, {}},
      {1, "a&b<c>\"d'", "T", "2023-01-05 10:00:00.5", {}, {}},
  };
  const std::vector<Tag> tags = {{3, "C++", "c++"}, {4, "Мир", "мир"}};
  // An address with "&" shows the escaping of the writer itself.
  auto xml = feed::BuildSitemap("https://example.org/x&y", articles, tags);
  ASSERT_TRUE(xml) << xml.error().Text();
  // The main page carries the newest article's time, and tags carry none. Slugs are
  // percent-encoded byte by byte, so "c++" becomes "c%2B%2B".
  const std::vector<Url> want = {
      {"https://example.org/x&y/", "2023-02-01T08:00:00Z"},
      {"https://example.org/x&y/article/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82", "2023-02-01T08:00:00Z"},
      {"https://example.org/x&y/article/a%26b%3Cc%3E%22d%27", "2023-01-05T10:00:00.5Z"},
      {"https://example.org/x&y/tag/c%2B%2B", ""},
      {"https://example.org/x&y/tag/%D0%BC%D0%B8%D1%80", ""},
  };
  EXPECT_EQ(Urls(*xml), want);
  EXPECT_NE(xml->find("x&amp;y"), std::string::npos);
}

TEST(SitemapTest, AnEmptySiteListsOnlyTheMainPage) {
  auto xml = feed::BuildSitemap("https://vellumwick.ru", {}, {});
  ASSERT_TRUE(xml) << xml.error().Text();
  EXPECT_EQ(Urls(*xml), (std::vector<Url>{{"https://vellumwick.ru/", ""}}));
}

TEST(SitemapTest, StopsAtTheProtocolsLimit) {
  // Five articles more than fit, before the main page and the tag are counted.
  std::vector<ArticlePreview> articles(feed::kMaxSitemapURLs + 5);
  for (std::size_t i = 0; i < articles.size(); ++i)
    articles[i] = {static_cast<std::int64_t>(i), "a" + std::to_string(i), "T", "2023-01-05 10:00:00", {}, {}};
  articles.back().PublishTime = "2024-01-01 00:00:00";  // past the limit, yet the newest
  auto xml = feed::BuildSitemap("https://example.org", articles, std::vector<Tag>{{1, "t", "t"}});
  ASSERT_TRUE(xml) << xml.error().Text();
  const auto urls = Urls(*xml);
  ASSERT_EQ(urls.size(), feed::kMaxSitemapURLs);
  // The main page's time comes from all given articles, including those cut off.
  EXPECT_EQ(urls.front().lastmod, "2024-01-01T00:00:00Z");
  // The main page takes one place, leaving kMaxSitemapURLs - 1 for articles. They are numbered
  // from 0, so the last one listed is kMaxSitemapURLs - 2, and the tag gets no place.
  EXPECT_EQ(urls.back().loc, "https://example.org/article/a" + std::to_string(feed::kMaxSitemapURLs - 2));
}

TEST(SitemapTest, AnUnreadablePublishTimeFailsTheSitemap) {
  // The "T" is not the stored form, which has a blank there; one such time fails the whole
  // document.
  const std::vector<ArticlePreview> articles = {{1, "a", "A", "2023-01-05T10:00:00", {}, {}}};
  EXPECT_FALSE(feed::BuildSitemap("https://example.org", articles, {}));
}

TEST(RobotsTest, AllowsAllButTheAdminAreaAndNamesTheSitemap) {
  // The address's path shows only in the Sitemap line; the rules stay relative to the host's root.
  EXPECT_EQ(feed::BuildRobots("https://example.org/blog"),
            "User-agent: *\n"
            "Allow: /\n"
            "Disallow: /admin\n"
            "Sitemap: https://example.org/blog/sitemap.xml\n");
}

}  // namespace
