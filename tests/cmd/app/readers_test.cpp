// What feed readers, crawlers and link previews get: the Atom feeds, the
// sitemap, robots.txt, the head metadata and the tags on the pages, end to
// end over the real server and a throwaway database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <pugixml.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cmd/app/site_fixture.h"

namespace {

using testsupport::HttpResponse;

// The value carries a path, "/base", and no trailing "/". Expected addresses are built as kSite +
// "/article/...", so a link that loses the path or doubles the slash fails the comparison.
constexpr const char* kSite = "https://blog.example.test/base";

// Published 1, 2, 4 (4 newest) and 3 with a hostile title and slug; 5 hidden,
// newer than all. Tag 1 on 1 and 3, tag 2 only on the hidden one, tag 3 on 4.
constexpr const char* kContent = R"sql(
INSERT INTO article (id, url, publish_time, title, text, preview_text, image, meta_keywords, meta_desc, is_active) VALUES
 (1, 'first', '2021-09-23 18:45:07', 'Первая статья', '<p>Текст первой</p>', 'Анонс первой', '/img/1.svg', NULL, 'описание1', 1),
 (2, 'second', '2022-12-31 23:59:59', 'Вторая статья', '<p>Текст второй</p>', NULL, NULL, NULL, NULL, 1),
 (3, 'Odd-Slug', '2023-01-05 10:00:00', 'Кавычки "двойные" & <b>жирные</b> \'одинарные\'', '<p>Тело <i>третьей</i></p>', 'Анонс "третьей" <x>', 'https://cdn.example.test/3.png', NULL, NULL, 1),
 (4, 'fourth', '2024-05-01 08:30:00', 'Четвёртая статья', '<p>Текст четвёртой</p>', NULL, NULL, NULL, 'о4', 1),
 (5, 'hidden', '2025-01-01 00:00:00', 'Скрытая статья', '<p>секрет</p>', 'Скрытый анонс', NULL, NULL, NULL, 0);
INSERT INTO tag (id, tag, url) VALUES (1, 'Базы данных', 'db'), (2, 'Тайное', 'secret'), (3, 'Веб', 'web'), (4, 'Пустой', 'empty');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (3, 1), (5, 2), (4, 3);
)sql";

// A header's value, "" when absent.
std::string HeaderOf(const HttpResponse& r, std::string_view name) { return r.Header(name).value_or(""); }

// The C++ spelling of article 3's title in kContent, where SQL escapes the single quotes instead.
// Both must change together, since the feed and the head metadata are compared with this string.
const std::string kHostileTitle = "Кавычки \"двойные\" & <b>жирные</b> 'одинарные'";

// Readers fills the database and sets SITE_URL but leaves Start() to each test, so a test can
// still add env entries such as ADMIN_USER before the server comes up.
class Readers : public testsupport::SiteTest {
 protected:
  void SetUp() override {
    SiteTest::SetUp();
    env["SITE_URL"] = std::string(kSite) + "/";  // the trailing "/" is dropped
    Sql(kContent);
  }
};

::testing::AssertionResult ParseXml(const std::string& text, pugi::xml_document& doc) {
  // The encoding is fixed to UTF-8 rather than detected. parse_default expands entities and drops
  // whitespace-only text, so values read from the tree are already unescaped and can be compared
  // with the plain strings of kContent.
  const auto result = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  // The offset is a byte position in the text printed after it, so a malformed answer can be
  // traced to its exact spot.
  if (!result)
    return ::testing::AssertionFailure() << result.description() << " at " << result.offset << "\n" << text;
  return ::testing::AssertionSuccess();
}

// Entries() fills this by position, so the order of the fields must match the order of the braces
// there; all are strings, and a swap would still compile.
struct FeedEntry {
  std::string title, link, id, published, updated, summary, content;
};

// Keeps document order, which the newest-first checks depend on. pugixml answers a missing child
// or attribute with "", so an absent summary reads the same as an empty one, and a document
// without a feed root gives no entries. For link the first such child is taken.
std::vector<FeedEntry> Entries(const pugi::xml_document& doc) {
  std::vector<FeedEntry> out;
  for (pugi::xml_node e : doc.child("feed").children("entry")) {
    out.push_back({e.child_value("title"), e.child("link").attribute("href").value(), e.child_value("id"),
                   e.child_value("published"), e.child_value("updated"), e.child_value("summary"),
                   e.child_value("content")});
  }
  return out;
}

std::vector<std::string> Titles(const std::vector<FeedEntry>& entries) {
  std::vector<std::string> titles;
  for (const FeedEntry& e : entries) titles.push_back(e.title);
  return titles;
}

// The attribute values of every tag of the page matching `open` (for example
// `<meta property="og:title"`), HTML-unescaped; the raw value may hold no "<"
// or quote, which proves it stayed inside its attribute.
std::vector<std::string> AttributeValues(const std::string& html, const std::string& open,
                                         const std::string& attribute) {
  std::vector<std::string> values;
  // The search resumes one character after the last hit, so repeated tags are found in page order.
  // `open` is matched literally, which makes the order and quoting of the attributes in the page
  // part of the expectation.
  for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
    // The tag is taken to end at the first ">", so a raw ">" inside a value cuts that value short
    // and shows up as a mismatch in the caller.
    const std::size_t end = html.find('>', at);
    const std::string tag = html.substr(at, end - at);
    // The leading space makes the name match whole: "href" isn't found inside "data-href". A tag
    // without the attribute is skipped and adds no value, unlike one with an empty attribute,
    // which adds "".
    const std::size_t start = tag.find(" " + attribute + "=\"");
    if (start == std::string::npos) continue;
    // The 3 covers the space before the name and the =" after it; for "content" the value starts 7
    // + 3 = 10 characters after start.
    const std::size_t from = start + attribute.size() + 3;
    std::string raw = tag.substr(from, tag.find('"', from) - from);
    EXPECT_EQ(raw.find('<'), std::string::npos) << tag;
    // Named entities and decimal references of ASCII characters, as the engine writes them.
    std::string text;
    // A single pass over bytes, so decoded text isn't decoded again: "&amp;lt;" becomes "&lt;",
    // not "<", and double escaping in the page stays visible. The bytes of Cyrillic letters are
    // copied one by one unchanged.
    for (std::size_t i = 0; i < raw.size(); ++i) {
      static const std::pair<const char*, char> kEntities[] = {
          {"&quot;", '"'}, {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}};
      bool replaced = false;
      for (const auto& [entity, c] : kEntities) {
        if (raw.compare(i, std::strlen(entity), entity) == 0) {
          text += c;
          // One less than the entity's length, because the loop's ++i adds the last step: "&quot;"
          // has 6 characters, so i moves 5 here and 1 there.
          i += std::strlen(entity) - 1;
          replaced = true;
          break;
        }
      }
      if (!replaced && raw.compare(i, 2, "&#") == 0) {
        const std::size_t semicolon = raw.find(';', i);
        // The limit leaves room for three digits at most. In "&#39;" the semicolon is 4 past i,
        // and the substring "39" turns into a single quote. The digits must be decimal, as
        // std::stoi throws on a form such as "x27".
        if (semicolon != std::string::npos && semicolon - i <= 5) {
          text += static_cast<char>(std::stoi(raw.substr(i + 2, semicolon - i - 2)));
          i = semicolon;
          replaced = true;
        }
      }
      // A lone "&" or an entity outside the table is kept as written, so it surfaces in the
      // comparison instead of vanishing.
      if (!replaced) text += raw[i];
    }
    values.push_back(text);
  }
  return values;
}

// Wants exactly one matching tag. With none or several it returns text such as "<0 matches>" or
// "<2 matches>", which fails the caller's comparison and shows the count, so each use also checks
// that the tag isn't duplicated.
std::string Attribute(const std::string& html, const std::string& open, const std::string& attribute) {
  auto values = AttributeValues(html, open, attribute);
  return values.size() == 1 ? values[0] : "<" + std::to_string(values.size()) + " matches>";
}

TEST_F(Readers, SiteFeedListsThePublishedArticlesNewestFirst) {
  Start();
  HttpResponse r = Get("/feed.atom");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(HeaderOf(r, "Content-Type"), "application/atom+xml; charset=utf-8");
  pugi::xml_document doc;
  ASSERT_TRUE(ParseXml(r.body, doc));
  ASSERT_EQ(std::string(doc.document_element().name()), "feed");
  EXPECT_EQ(std::string(doc.child("feed").attribute("xmlns").value()), "http://www.w3.org/2005/Atom");

  const auto entries = Entries(doc);
  // Ids run 4, 3, 2, 1 here because the order follows publish_time. Article 5 has the latest time
  // of all and would come first if hidden rows leaked in.
  EXPECT_EQ(Titles(entries),
            (std::vector<std::string>{"Четвёртая статья", kHostileTitle, "Вторая статья", "Первая статья"}));
  // Must stay fatal: the lines below index entries[0] and entries[1].
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].link, std::string(kSite) + "/article/fourth");
  EXPECT_EQ(entries[1].link, std::string(kSite) + "/article/Odd-Slug");
  // The stored "2023-01-05 10:00:00" is given as UTC with no shift of the hour; with no other date
  // in the content, updated is expected to be the same.
  EXPECT_EQ(entries[1].published, "2023-01-05T10:00:00Z");
  EXPECT_EQ(entries[1].updated, "2023-01-05T10:00:00Z");
  EXPECT_EQ(entries[1].summary, "Анонс \"третьей\" <x>");
  // child_value returns a single text node, so the whole markup compares equal only when the feed
  // carries it as escaped text or CDATA. Nested as real elements, the body would not come back as
  // one string.
  EXPECT_EQ(entries[1].content, "<p>Тело <i>третьей</i></p>");
  EXPECT_FALSE(entries[1].id.empty());
  EXPECT_NE(entries[0].id, entries[1].id);
  EXPECT_EQ(r.body.find("Скрытая"), std::string::npos);

  // Each entry's tags, as categories named like the tags.
  std::vector<std::string> categories;
  // The ";" after each term keeps several tags of one entry apart, and an entry without tags still
  // adds "", so positions stay in step with the entries: article 2 gives the empty third item.
  for (pugi::xml_node e : doc.child("feed").children("entry")) {
    std::string terms;
    for (pugi::xml_node c : e.children("category")) terms += std::string(c.attribute("term").value()) + ";";
    categories.push_back(terms);
  }
  EXPECT_EQ(categories, (std::vector<std::string>{"Веб;", "Базы данных;", "", "Базы данных;"}));
}

TEST_F(Readers, TagFeedsListTheTagsPublishedArticles) {
  Start();
  HttpResponse db = Get("/tag/DB/feed.atom");  // any spelling the database matches
  ASSERT_EQ(db.status, 200) << db.raw;
  EXPECT_EQ(HeaderOf(db, "Content-Type"), "application/atom+xml; charset=utf-8");
  pugi::xml_document doc;
  ASSERT_TRUE(ParseXml(db.body, doc));
  EXPECT_EQ(Titles(Entries(doc)), (std::vector<std::string>{kHostileTitle, "Первая статья"}));
  // The feed's own title is the tag's display name from the database, not the "DB" of the request.
  EXPECT_EQ(std::string(doc.child("feed").child_value("title")), "Базы данных");

  // A tag that exists but has no published article answers 200 with a well-formed, empty feed; an
  // unknown tag, below, answers 404 with the not-found page.
  HttpResponse secret = Get("/tag/secret/feed.atom");  // only a hidden article
  ASSERT_EQ(secret.status, 200);
  pugi::xml_document empty;
  ASSERT_TRUE(ParseXml(secret.body, empty));
  EXPECT_TRUE(Entries(empty).empty());

  HttpResponse missing = Get("/tag/missing/feed.atom");
  EXPECT_EQ(missing.status, 404);
  EXPECT_NE(missing.body.find("Страница не найдена"), std::string::npos);
  EXPECT_TRUE(MailsAfter(0).empty());
}

TEST_F(Readers, SitemapListsMainPagePublishedArticlesAndUsedTags) {
  Start();
  HttpResponse r = Get("/sitemap.xml");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(HeaderOf(r, "Content-Type"), "application/xml; charset=utf-8");
  pugi::xml_document doc;
  ASSERT_TRUE(ParseXml(r.body, doc));
  // Pairs of address and lastmod in document order. A url without lastmod gives "", which is what
  // the tag addresses are expected to have.
  std::vector<std::pair<std::string, std::string>> urls;
  for (pugi::xml_node u : doc.child("urlset").children("url"))
    urls.emplace_back(u.child_value("loc"), u.child_value("lastmod"));
  const std::string site = kSite;
  // The main page takes the date of the newest published article, 2024-05-01, not the hidden one's
  // 2025-01-01. Tags "secret" (hidden article) and "empty" (no article) are left out.
  EXPECT_EQ(urls, (std::vector<std::pair<std::string, std::string>>{
                      {site + "/", "2024-05-01T08:30:00Z"},
                      {site + "/article/fourth", "2024-05-01T08:30:00Z"},
                      {site + "/article/Odd-Slug", "2023-01-05T10:00:00Z"},
                      {site + "/article/second", "2022-12-31T23:59:59Z"},
                      {site + "/article/first", "2021-09-23T18:45:07Z"},
                      {site + "/tag/db", ""},
                      {site + "/tag/web", ""},
                  }))
      << r.body;
}

TEST_F(Readers, RobotsPointsAtTheSitemapAndKeepsOutOfAdmin) {
  Start();
  HttpResponse r = Get("/robots.txt");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(HeaderOf(r, "Content-Type"), "text/plain; charset=utf-8");
  // Split so that whole lines are compared: a plain search for "Disallow: /admin" would also
  // accept a longer path. getline removes just the "\n", so a "\r" at a line's end would fail the
  // match.
  std::vector<std::string> lines;
  std::istringstream in(r.body);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "User-agent: *"), lines.end()) << r.body;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Disallow: /admin"), lines.end()) << r.body;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Sitemap: " + std::string(kSite) + "/sitemap.xml"),
            lines.end())
      << r.body;
}

TEST_F(Readers, MachineAnswersRevalidateAndAnswerHead) {
  Start();
  // The expected dates are the newest published article in each answer. The tag feed has articles
  // 1 and 3, hence 5 January 2023 from article 3, although the blog has a newer article 4.
  const struct {
    const char* target;
    const char* lastModified;  // "" when the answer has none
  } cases[] = {
      {"/feed.atom", "Wed, 01 May 2024 08:30:00 GMT"},
      {"/tag/db/feed.atom", "Thu, 05 Jan 2023 10:00:00 GMT"},
      {"/sitemap.xml", "Wed, 01 May 2024 08:30:00 GMT"},
      {"/robots.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    HttpResponse full = Get(c.target);
    ASSERT_EQ(full.status, 200);
    const std::string etag = HeaderOf(full, "ETag");
    // regex_match must cover the whole header, so a weak tag beginning with W/ is refused here, as
    // is an empty one.
    ASSERT_TRUE(std::regex_match(etag, std::regex("\"[^\"]+\""))) << etag;  // strong
    EXPECT_EQ(HeaderOf(full, "Last-Modified"), c.lastModified);

    HttpResponse again = Get(c.target);  // from the cache: the same bytes and tag
    EXPECT_EQ(again.body, full.body);
    EXPECT_EQ(HeaderOf(again, "ETag"), etag);

    // HEAD has to describe the same answer as GET, with equal ETag and Content-Type, while sending
    // no body.
    HttpResponse head = testsupport::Request(port, "HEAD", c.target);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(HeaderOf(head, "ETag"), etag);
    EXPECT_EQ(HeaderOf(head, "Content-Type"), HeaderOf(full, "Content-Type"));
    EXPECT_TRUE(head.body.empty());

    // Four forms that must all count as a match: the tag itself, the tag second in a list, its
    // weak form, as If-None-Match compares weakly, and "*". The explicit std::string keeps the
    // braced list to one element type, which the range-for needs.
    for (const std::string& match : {etag, "\"other\", " + etag, "W/" + etag, std::string("*")}) {
      HttpResponse fresh = Get(c.target, "If-None-Match: " + match + "\r\n");
      EXPECT_EQ(fresh.status, 304) << match;
      EXPECT_TRUE(fresh.body.empty());
      // A 304 repeats the ETag so that the client can keep revalidating with it.
      EXPECT_EQ(HeaderOf(fresh, "ETag"), etag);
    }
    EXPECT_EQ(Get(c.target, "If-None-Match: \"other\"\r\n").status, 200);
    // If-None-Match decides alone, even beside a fresh If-Modified-Since.
    EXPECT_EQ(
        Get(c.target, "If-None-Match: \"other\"\r\nIf-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n")
            .status,
        200);

    // Without a Last-Modified there is nothing to compare a date with, so even a date far in the
    // future gets the full answer, and the date checks below don't apply.
    if (*c.lastModified == '\0') {
      EXPECT_EQ(Get(c.target, "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n").status, 200);
      continue;
    }
    // The comparison is inclusive: a date equal to Last-Modified already means unchanged. A later
    // date also gives 304, an earlier one the full body, and a value that isn't a date is ignored,
    // giving 200.
    EXPECT_EQ(Get(c.target, "If-Modified-Since: " + std::string(c.lastModified) + "\r\n").status, 304);
    EXPECT_EQ(Get(c.target, "If-Modified-Since: Fri, 01 Jan 2100 00:00:00 GMT\r\n").status, 304);
    EXPECT_EQ(Get(c.target, "If-Modified-Since: Mon, 01 Jan 2001 00:00:00 GMT\r\n").status, 200);
    EXPECT_EQ(Get(c.target, "If-Modified-Since: yesterday\r\n").status, 200);
  }
}

TEST_F(Readers, ArticleHeadCarriesCanonicalOpenGraphAndTwitterEscaped) {
  Start();
  HttpResponse r = Get("/ARTICLE/odd-slug");  // another spelling of the stored slug
  ASSERT_EQ(r.status, 200) << r.raw;
  const std::string& b = r.body;
  const std::string site = kSite;
  // The canonical address uses the slug as stored, so every spelling that opens the article points
  // to one address.
  EXPECT_EQ(Attribute(b, "<link rel=\"canonical\"", "href"), site + "/article/Odd-Slug");
  // An article page offers the site feed alone; a second alternate link would make Attribute
  // return "<2 matches>". Tag pages have two.
  EXPECT_EQ(Attribute(b, "<link rel=\"alternate\" type=\"application/atom+xml\"", "href"),
            site + "/feed.atom");
  EXPECT_EQ(Attribute(b, "<meta property=\"og:title\"", "content"), kHostileTitle);
  EXPECT_EQ(Attribute(b, "<meta name=\"twitter:title\"", "content"), kHostileTitle);
  // No meta description: the teaser describes the article.
  EXPECT_EQ(Attribute(b, "<meta property=\"og:description\"", "content"), "Анонс \"третьей\" <x>");
  EXPECT_EQ(Attribute(b, "<meta name=\"twitter:description\"", "content"), "Анонс \"третьей\" <x>");
  EXPECT_EQ(Attribute(b, "<meta property=\"og:type\"", "content"), "article");
  EXPECT_EQ(Attribute(b, "<meta property=\"og:url\"", "content"), site + "/article/Odd-Slug");
  EXPECT_EQ(Attribute(b, "<meta property=\"og:site_name\"", "content"),
            "Vellumwick — блог о программировании");
  EXPECT_EQ(Attribute(b, "<meta property=\"og:locale\"", "content"), "ru_RU");
  // An image that is already absolute is passed through untouched, in contrast to the
  // site-relative one of article 1 below.
  EXPECT_EQ(Attribute(b, "<meta property=\"og:image\"", "content"), "https://cdn.example.test/3.png");
  EXPECT_EQ(Attribute(b, "<meta property=\"article:published_time\"", "content"), "2023-01-05T10:00:00Z");
  // The card type follows the image: large with one, plain "summary" for article 2, which has
  // none.
  EXPECT_EQ(Attribute(b, "<meta name=\"twitter:card\"", "content"), "summary_large_image");
  EXPECT_EQ(Attribute(b, "<time", "datetime"), "2023-01-05T10:00:00Z");
  EXPECT_NE(b.find(">5 января 2023</time>"), std::string::npos);
  EXPECT_EQ(b.find("<b>жирные</b>"), std::string::npos);  // the title is text everywhere

  HttpResponse first = Get("/article/first");  // a site-relative image becomes absolute
  EXPECT_EQ(Attribute(first.body, "<meta property=\"og:image\"", "content"), site + "/img/1.svg");
  // Article 1 has both a meta description and a teaser, and the meta description wins.
  EXPECT_EQ(Attribute(first.body, "<meta property=\"og:description\"", "content"), "описание1");

  HttpResponse bare = Get("/article/second");  // no image, no description, no teaser
  EXPECT_EQ(Attribute(bare.body, "<meta name=\"twitter:card\"", "content"), "summary");
  // AttributeValues rather than Attribute, because the tags must be absent altogether; a tag with
  // content="" would give one empty value and fail.
  EXPECT_TRUE(AttributeValues(bare.body, "<meta property=\"og:image\"", "content").empty());
  EXPECT_TRUE(AttributeValues(bare.body, "<meta property=\"og:description\"", "content").empty());
}

TEST_F(Readers, ListPagesCarryCanonicalFeedsAndBlogDescription) {
  Start();
  const std::string site = kSite;
  HttpResponse main = Get("/");
  ASSERT_EQ(main.status, 200);
  const std::string description = Attribute(main.body, "<meta name=\"description\"", "content");
  EXPECT_NE(description, "список статей");
  // size() counts bytes, and a Cyrillic letter takes two in UTF-8, so 40 is about twenty letters.
  // It also catches a missing tag, for which Attribute returns the short "<0 matches>".
  EXPECT_GT(description.size(), 40u);
  EXPECT_EQ(Attribute(main.body, "<meta property=\"og:description\"", "content"), description);
  EXPECT_EQ(Attribute(main.body, "<link rel=\"canonical\"", "href"), site + "/");
  EXPECT_EQ(Attribute(main.body, "<meta property=\"og:type\"", "content"), "website");
  EXPECT_EQ(Attribute(main.body, "<meta property=\"og:locale\"", "content"), "ru_RU");
  EXPECT_EQ(Attribute(main.body, "<link rel=\"alternate\" type=\"application/atom+xml\"", "href"),
            site + "/feed.atom");

  // Other letter case and a trailing "/" still open the tag page, while its canonical address is
  // the stored "db" without the slash.
  HttpResponse tag = Get("/Tag/DB/");
  ASSERT_EQ(tag.status, 200);
  EXPECT_EQ(Attribute(tag.body, "<link rel=\"canonical\"", "href"), site + "/tag/db");
  // Order matters here: the site feed comes first, the tag's own feed second.
  EXPECT_EQ(AttributeValues(tag.body, "<link rel=\"alternate\" type=\"application/atom+xml\"", "href"),
            (std::vector<std::string>{site + "/feed.atom", site + "/tag/db/feed.atom"}));
  EXPECT_EQ(Attribute(tag.body, "<meta property=\"og:title\"", "content"), "Тег «Базы данных»");

  // The error page shares the layout and has no page address of its own.
  HttpResponse missing = Get("/nope");
  EXPECT_EQ(missing.body.find("rel=\"canonical\""), std::string::npos);
}

// The tag links of each card, in page order.
std::vector<std::string> TagLinks(const std::string& html) {
  std::vector<std::string> links;
  // The delimiter "re" is needed because the pattern itself contains )" and would end a plain raw
  // string. Group 1 is the address and group 2 the label, which is compared as it stands in the
  // HTML, without unescaping.
  static const std::regex kChip(R"re(<a class="tag-chip" href="([^"]+)">([^<]*)</a>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), kChip); it != std::sregex_iterator(); ++it)
    links.push_back((*it)[1].str() + " " + (*it)[2].str());
  return links;
}

TEST_F(Readers, ArticlesShowTheirOwnTagsAndTheCacheFollowsATagChange) {
  // The admin credentials have to be in env before Start(), as the POST below logs in with them.
  env["ADMIN_USER"] = "admin";
  env["ADMIN_PASSWORD"] = "pw";
  Start();
  // Cards, newest first: 4 (Веб), 3 (Базы данных), 2 (none), 1 (Базы данных).
  EXPECT_EQ(TagLinks(Get("/").body),
            (std::vector<std::string>{"/tag/web Веб", "/tag/db Базы данных", "/tag/db Базы данных"}));
  EXPECT_EQ(TagLinks(Get("/tag/db").body),
            (std::vector<std::string>{"/tag/db Базы данных", "/tag/db Базы данных"}));
  // The article page: its own tags under the title, then the sidebar's used tags.
  const std::string article = Get("/article/first").body;
  // Cutting at the sidebar separates the article's own tags from the list of used tags, which is
  // built from the same chips.
  const std::string own = article.substr(0, article.find("<aside"));
  EXPECT_EQ(TagLinks(own), (std::vector<std::string>{"/tag/db Базы данных"}));
  EXPECT_EQ(Get("/").body.find("Тайное"), std::string::npos);  // the hidden article's tag

  // A renamed tag shows on the cached pages once the admin change flushes the cache.
  HttpResponse edit = testsupport::Request(
      port, "POST", "/admin/tag/edit/1",
      "Authorization: Basic YWRtaW46cHc=\r\nContent-Type: application/x-www-form-urlencoded\r\n",
      "tag=%D0%A1%D0%A3%D0%91%D0%94&url=dbms");
  // Fatal, since the checks below mean nothing if the rename wasn't accepted; a saved form answers
  // with a redirect.
  ASSERT_EQ(edit.status, 302) << edit.raw;
  EXPECT_EQ(TagLinks(Get("/").body),
            (std::vector<std::string>{"/tag/web Веб", "/tag/dbms СУБД", "/tag/dbms СУБД"}));
  // The article's own tag stands before the sidebar, so front() is the chip under the title.
  EXPECT_EQ(TagLinks(Get("/article/first").body).front(), "/tag/dbms СУБД");
  pugi::xml_document sitemap;
  ASSERT_TRUE(ParseXml(Get("/sitemap.xml").body, sitemap));
  EXPECT_TRUE(sitemap.find_node(
      [](pugi::xml_node n) { return std::string(n.child_value()) == std::string(kSite) + "/tag/dbms"; }));
}

// Lets two pages be compared while ignoring blank lines; spaces inside the kept lines still count.
// "a\n \t\nb" becomes "a\nb\n". Every kept line gets a "\n", so a missing final newline makes no
// difference.
std::string WithoutBlankLines(std::string_view text) {
  std::string out;
  for (std::size_t start = 0; start < text.size();) {
    // For a last line without "\n", find gives npos and min turns it into size(); start then
    // becomes size() + 1, which ends the loop.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (line.find_first_not_of(" \t") != std::string_view::npos) out.append(line).append("\n");
    start = end + 1;
  }
  return out;
}

// The author's preview is the article page readers get or will get: the
// same head metadata, time and tags for a draft too, read afresh each time,
// under a bar that says it is a preview and leads back to the editor.
TEST_F(Readers, PreviewIsThePublicArticlePageForDraftsToo) {
  env["ADMIN_USER"] = "admin";
  env["ADMIN_PASSWORD"] = "pw";
  Start();
  const std::string auth = "Authorization: Basic YWRtaW46cHc=\r\n";
  const std::string site = kSite;

  HttpResponse published = Get("/admin/article/preview/3", auth);
  ASSERT_EQ(published.status, 200) << published.raw;
  const std::size_t bar = published.body.find("<section class=\"preview-bar\"");
  ASSERT_NE(bar, std::string::npos) << published.body;
  // Searching from bar finds the first such closing after the bar opens. The match relies on the
  // exact line breaks of the markup.
  const std::size_t barEnd = published.body.find("</div>\n</section>\n", bar);
  ASSERT_NE(barEnd, std::string::npos);
  const std::string barText = published.body.substr(bar, barEnd - bar);
  EXPECT_NE(barText.find("<strong class=\"preview-bar__label\">Предпросмотр</strong>"), std::string::npos);
  EXPECT_NE(barText.find("href=\"/admin/article/edit/3\""), std::string::npos) << barText;
  std::string withoutBar = published.body;
  // erase takes a length, so this is the end of the closing tags minus bar. The closing text is 18
  // characters and barEnd points at its start, which is why its size is added.
  withoutBar.erase(bar, barEnd + std::string_view("</div>\n</section>\n").size() - bar);
  const std::string page = Get("/article/Odd-Slug").body;
  EXPECT_EQ(page.find("preview-bar"), std::string::npos);
  // With the bar cut out, the whole preview must equal the public page, head included, so a change
  // made to only one of them fails here.
  EXPECT_EQ(WithoutBlankLines(withoutBar), WithoutBlankLines(page));

  HttpResponse draft = Get("/admin/article/preview/5", auth);
  ASSERT_EQ(draft.status, 200) << draft.raw;
  const std::string& b = draft.body;
  EXPECT_EQ(HeaderOf(draft, "Cache-Control"), "no-store");
  EXPECT_EQ(HeaderOf(draft, "X-Robots-Tag"), "noindex");
  // A draft's canonical address is the one it will have once published, though that address still
  // answers 404 to readers, as checked below.
  EXPECT_EQ(Attribute(b, "<link rel=\"canonical\"", "href"), site + "/article/hidden");
  EXPECT_EQ(Attribute(b, "<meta property=\"og:title\"", "content"), "Скрытая статья");
  EXPECT_EQ(Attribute(b, "<meta property=\"og:description\"", "content"), "Скрытый анонс");
  EXPECT_EQ(Attribute(b, "<meta property=\"og:type\"", "content"), "article");
  EXPECT_EQ(Attribute(b, "<meta property=\"article:published_time\"", "content"), "2025-01-01T00:00:00Z");
  EXPECT_EQ(Attribute(b, "<time", "datetime"), "2025-01-01T00:00:00Z");
  EXPECT_EQ(TagLinks(b.substr(0, b.find("<aside"))), (std::vector<std::string>{"/tag/secret Тайное"}));
  EXPECT_EQ(Get("/article/hidden").status, 404);

  // The row is changed directly in the database, past the admin pages that flush the cache, so the
  // new title can show only if the preview reads the article again.
  Sql("UPDATE article SET title = 'Правка черновика' WHERE id = 5");
  EXPECT_EQ(Attribute(Get("/admin/article/preview/5", auth).body, "<meta property=\"og:title\"", "content"),
            "Правка черновика");
}

// Binary mode keeps the bytes as they are. A file that can't be opened gives "" and no error, so a
// wrong path shows up later, as missing articles.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fixture apart from Readers, so that neither the kContent rows nor its SITE_URL are present and
// the default site address is tested.
class DemoSite : public testsupport::SiteTest {};

TEST_F(DemoSite, FeedCarriesTheDemoArticlesAndArticlesPreviewWell) {
  Sql(ReadFile(std::string(BLOG_SOURCE_DIR) + "/db/demo.sql"));
  Start();
  const std::string site = "https://vellumwick.ru";  // SITE_URL left empty
  HttpResponse feed = Get("/feed.atom");
  pugi::xml_document doc;
  ASSERT_TRUE(ParseXml(feed.body, doc));
  std::vector<std::string> links;
  for (const FeedEntry& e : Entries(doc)) links.push_back(e.link);
  // The newest twenty of the demo's published articles.
  ASSERT_EQ(links.size(), 20u);
  EXPECT_EQ(
      std::vector<std::string>(links.begin(), links.begin() + 6),
      (std::vector<std::string>{site + "/article/expected-instead-of-exceptions",
                                site + "/article/connection-pool", site + "/article/contextual-escaping",
                                site + "/article/binary-search-bugs", site + "/article/http-keep-alive",
                                site + "/article/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82-%D0%BC%D0%B8%D1%80"}));
  // The Cyrillic demo address opens from the link the feed gives, which is what a browser sends.
  HttpResponse cyrillic = Get(links[5].substr(site.size()));
  // The path was cut from the feed link by dropping the site prefix, so it's still
  // percent-encoded; the server has to decode it to find the slug.
  EXPECT_EQ(cyrillic.status, 200);
  EXPECT_NE(cyrillic.body.find("Привет, мир: адреса на кириллице"), std::string::npos);

  const std::string page = Get("/article/expected-instead-of-exceptions").body;
  EXPECT_EQ(Attribute(page, "<meta property=\"og:title\"", "content"),
            "Ошибки как значения: std::expected на практике");
  EXPECT_EQ(Attribute(page, "<meta property=\"og:description\"", "content"),
            "Ошибки как значения в современном C++");
  EXPECT_EQ(Attribute(page, "<meta property=\"og:image\"", "content"), site + "/img/expected.svg");
}

TEST_F(Readers, HiddenArticlesAppearNowhere) {
  Start();
  // The hidden article's own tag page and feed are in the list as well: they must answer 200 while
  // showing nothing of it.
  for (const char* target : {"/", "/feed.atom", "/sitemap.xml", "/tag/secret", "/tag/secret/feed.atom",
                             "/tag/db", "/article/first", "/tag"}) {
    HttpResponse r = Get(target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_EQ(r.body.find("/article/hidden"), std::string::npos) << target;
    // The stem is shared by the hidden article's title and its teaser, so one search covers both.
    EXPECT_EQ(r.body.find("Скрыт"), std::string::npos) << target;
  }
  // Nor its tag in the tag index, nor the hidden article among the not-found page's newest.
  EXPECT_EQ(Get("/tag").body.find("Тайное"), std::string::npos);
  HttpResponse missing = Get("/nope");
  // Finding the newest published article proves that the list is on the page, so the absence
  // checked next isn't just an empty list.
  EXPECT_NE(missing.body.find("href=\"/article/fourth\""), std::string::npos) << missing.body;
  EXPECT_EQ(missing.body.find("/article/hidden"), std::string::npos);
}

}  // namespace
