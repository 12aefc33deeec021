/*
 * Builds Atom feeds from entries made in memory, parses the XML again with pugixml and compares
 * what a feed reader would see. HostileEntries() supplies texts that are awkward in XML, and
 * several tests share it, adjusting a copy where they need to. The fixed cases pin exact output,
 * and a random one tries arbitrary bytes. Further tests cover the feed's own id, links and update
 * time, the limit on entries, and the conversion of stored articles and previews into entries.
 */
#include "internal/services/feed/atom.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/internal/services/feed/parse_xml.h"

namespace {

using feed::Entry;

constexpr const char* kSite = "https://example.org";

// Returns new entries on each call, so a test may change them freely. Between them they hold
// markup, quotes, "]]>", control characters, a byte that is not UTF-8, and slugs with characters
// reserved in URLs. Summary and content are each absent in one entry and empty in another.
std::vector<Entry> HostileEntries() {
  // The title with control characters is built with an explicit length of 11 because it contains a
  // NUL, at which a plain literal would be cut short.
  return {
      {3, "hello", "Quote \"double\" and 'single'", "2023-03-01 12:30:00", "Preview & <more>",
       "<p>Hi & ]]></p>"},
      {2, "привет мир", "<script>alert(1)</script> & more", "2023-02-01 08:00:00.5", std::nullopt, "body"},
      {1, "a/b?c#d", std::string("ctl\x01\x02\x0B\x1F\0end", 11), "2023-01-05 10:00:00", "x\x07y",
       std::nullopt},
      {7, "cdata", "]]> ends CDATA, \xFF broken, эмодзи 😀", "2022-12-31 23:59:59", "", ""},
  };
}

struct WantEntry {
  std::string id, title, href, time;
  // Whether the element exists at all. The texts cannot tell, since an absent element and an empty
  // one both read as "".
  bool summary, content;
  std::string summaryText, contentText;
};

TEST(AtomTest, ListsExactlyTheGivenEntriesInOrderAsWellFormedXml) {
  const auto entries = HostileEntries();
  auto xml = feed::BuildAtom(kSite, feed::SiteFeed(), entries);
  ASSERT_TRUE(xml) << xml.error().Text();
  pugi::xml_document doc;
  ASSERT_TRUE(ParseXml(*xml, doc));

  const std::string tag = "tag:vellumwick.ru,2024:article/";
  // Control characters vanish, so the third title becomes "ctlend", while the broken byte turns
  // into the replacement character U+FFFD. A slug is encoded as a single path segment: "a/b?c#d"
  // becomes "a%2Fb%3Fc%23d". Times get a "T" and a "Z", and a fraction such as .5 is kept.
  const WantEntry want[] = {
      {tag + "3", "Quote \"double\" and 'single'", "https://example.org/article/hello",
       "2023-03-01T12:30:00Z", true, true, "Preview & <more>", "<p>Hi & ]]></p>"},
      {tag + "2", "<script>alert(1)</script> & more",
       "https://example.org/article/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82%20%D0%BC%D0%B8%D1%80",
       "2023-02-01T08:00:00.5Z", false, true, "", "body"},
      {tag + "1", "ctlend", "https://example.org/article/a%2Fb%3Fc%23d", "2023-01-05T10:00:00Z", true, false,
       "xy", ""},
      {tag + "7", "]]> ends CDATA, \xEF\xBF\xBD broken, эмодзи 😀", "https://example.org/article/cdata",
       "2022-12-31T23:59:59Z", true, true, "", ""},
  };
  const auto root = doc.child("feed");
  std::size_t i = 0;
  for (auto entry : root.children("entry")) {
    // Stops before want is read past its end if there are too many entries; the count after the
    // loop catches too few.
    ASSERT_LT(i, std::size(want));
    const auto& w = want[i++];
    EXPECT_EQ(entry.child_value("id"), w.id);
    EXPECT_EQ(entry.child_value("title"), w.title);
    const auto link = entry.child("link");
    // Both sides are C strings here, so STREQ is needed to compare the text; EXPECT_EQ would
    // compare the pointers. It suffices where the other side is a std::string.
    EXPECT_STREQ(link.attribute("rel").value(), "alternate");
    EXPECT_EQ(link.attribute("href").value(), w.href);
    EXPECT_EQ(entry.child_value("published"), w.time);
    // An entry has a single stored time, which serves for both elements.
    EXPECT_EQ(entry.child_value("updated"), w.time);
    EXPECT_EQ(bool(entry.child("summary")), w.summary) << w.id;
    EXPECT_EQ(entry.child_value("summary"), w.summaryText);
    EXPECT_EQ(bool(entry.child("content")), w.content) << w.id;
    if (w.content) {
      EXPECT_STREQ(entry.child("content").attribute("type").value(), "html");
      EXPECT_EQ(entry.child_value("content"), w.contentText);
    }
  }
  EXPECT_EQ(i, std::size(want));
}

TEST(AtomTest, AnyBytesInTheTextsGiveWellFormedXml) {
  std::mt19937 random(20240101);  // fixed: a failure repeats
  std::uniform_int_distribution<int> byte(0, 255), length(0, 40);
  // Gives 0 to 40 bytes of any value, NUL and broken UTF-8 included.
  const auto bytes = [&] {
    std::string text(length(random), '\0');
    for (auto& c : text) c = static_cast<char>(byte(random));
    return text;
  };
  for (int round = 0; round < 300; ++round) {
    // Braces fix the order in which the bytes() calls run, so the same seed puts the same bytes in
    // the same fields.
    const std::vector<Entry> entries = {{1, bytes(), bytes(), "2023-01-05 10:00:00", bytes(), bytes()}};
    auto xml = feed::BuildAtom(kSite, feed::TagFeed(models::Tag{2, bytes(), bytes()}), entries);
    ASSERT_TRUE(xml) << xml.error().Text();
    pugi::xml_document doc;
    ASSERT_TRUE(ParseXml(*xml, doc)) << "round " << round;
    const auto entry = doc.child("feed").child("entry");
    // The expected text goes through XmlSafe as well, so this proves that cleaned text survives
    // escaping and parsing. What the cleaning does to a given byte is pinned by the fixed entries
    // above.
    EXPECT_EQ(entry.child_value("title"), feed::XmlSafe(entries[0].Title)) << "round " << round;
    EXPECT_EQ(entry.child_value("content"), feed::XmlSafe(*entries[0].Content)) << "round " << round;
  }
}

TEST(AtomTest, HasTheRequiredFeedAndEntryElements) {
  const auto entries = HostileEntries();
  const auto channels = {feed::SiteFeed(),
                         feed::TagFeed(models::Tag{5, "C++ & <Rust> \"x\"\x01", "c++/rust"})};
  for (const auto& channel : channels) {
    auto xml = feed::BuildAtom(kSite, channel, entries);
    ASSERT_TRUE(xml) << xml.error().Text();
    pugi::xml_document doc;
    ASSERT_TRUE(ParseXml(*xml, doc));
    const auto root = doc.child("feed");
    ASSERT_TRUE(root) << *xml;
    EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.w3.org/2005/Atom");
    EXPECT_FALSE(std::string(root.child_value("id")).empty());
    EXPECT_FALSE(std::string(root.child_value("title")).empty());
    // The newest time among the entries, here that of entry 3.
    EXPECT_EQ(root.child_value("updated"), std::string("2023-03-01T12:30:00Z"));
    EXPECT_FALSE(std::string(root.child("author").child_value("name")).empty());
    std::set<std::string> rels;
    for (auto link : root.children("link")) {
      rels.insert(link.attribute("rel").value());
      EXPECT_TRUE(std::string(link.attribute("href").value()).starts_with("https://example.org/"));
    }
    // Comparing the whole set rules out other link relations as well as missing ones.
    EXPECT_EQ(rels, (std::set<std::string>{"self", "alternate"}));
    std::set<std::string> ids;
    for (auto entry : root.children("entry")) {
      for (const char* name : {"id", "title", "updated", "published"}) EXPECT_TRUE(entry.child(name)) << name;
      EXPECT_TRUE(entry.child("link").attribute("href"));
      EXPECT_TRUE(IsRFC3339UTC(entry.child_value("updated"))) << entry.child_value("updated");
      ids.insert(entry.child_value("id"));
    }
    // Equal ids would collapse in the set and leave fewer than four.
    EXPECT_EQ(ids.size(), entries.size());
  }
}

TEST(AtomTest, EntriesCarryTheirTagsAsCategoriesInOrderEscaped) {
  std::vector<Entry> entries = HostileEntries();
  entries[0].Tags = {{.ID = 1, .Tag = "C++ & <Rust>", .URL = "cpp"},
                     {.ID = 2, .Tag = "\"кавычки\" 'и' \x01управляющий", .URL = "q"},
                     {.ID = 3, .Tag = "Базы", .URL = "db"}};
  entries[2].Tags = {{.ID = 3, .Tag = "Базы", .URL = "db"}};
  auto xml = feed::BuildAtom(kSite, feed::SiteFeed(), entries);
  ASSERT_TRUE(xml) << xml.error().Text();
  pugi::xml_document doc;
  ASSERT_TRUE(ParseXml(*xml, doc));
  std::vector<std::vector<std::string>> terms;
  for (auto entry : doc.child("feed").children("entry")) {
    // Adds the list before looking for categories, so an entry without tags still holds its place
    // as an empty list.
    terms.emplace_back();
    for (auto category : entry.children("category"))
      terms.back().push_back(category.attribute("term").value());
  }
  EXPECT_EQ(terms, (std::vector<std::vector<std::string>>{
                       {"C++ & <Rust>", "\"кавычки\" 'и' управляющий", "Базы"}, {}, {"Базы"}, {}}));
}

TEST(AtomTest, TagFeedsNameTheirTagAndLinkToItsPage) {
  const models::Tag tag{5, "C++ & <Rust> \"x\"\x01", "c++/rust"};
  auto xml = feed::BuildAtom(kSite, feed::TagFeed(tag), {});
  ASSERT_TRUE(xml) << xml.error().Text();
  pugi::xml_document doc;
  ASSERT_TRUE(ParseXml(*xml, doc));
  const auto root = doc.child("feed");
  // The control character at the end of the tag's name is dropped, and the id is built from the
  // tag's number, so neither the name nor the slug affects it.
  EXPECT_STREQ(root.child_value("title"), "C++ & <Rust> \"x\"");
  EXPECT_STREQ(root.child_value("id"), "tag:vellumwick.ru,2024:tag/5");
  // The slash within the slug is encoded, so it cannot be taken for a path separator before
  // "/feed.atom".
  EXPECT_STREQ(root.find_child_by_attribute("link", "rel", "self").attribute("href").value(),
               "https://example.org/tag/c%2B%2B%2Frust/feed.atom");
  EXPECT_STREQ(root.find_child_by_attribute("link", "rel", "alternate").attribute("href").value(),
               "https://example.org/tag/c%2B%2B%2Frust");
  EXPECT_STRNE(root.child_value("id"), feed::SiteFeed().ID.c_str());

  const auto site = feed::SiteFeed();
  EXPECT_EQ(site.SelfPath, "/feed.atom");
  EXPECT_EQ(site.AlternatePath, "/");
}

// Atom requires an update time even when there is no entry to take it from, so a fixed one is
// used.
TEST(AtomTest, AnEmptyFeedIsUpdatedAtTheEpoch) {
  auto xml = feed::BuildAtom(kSite, feed::SiteFeed(), {});
  ASSERT_TRUE(xml) << xml.error().Text();
  pugi::xml_document doc;
  ASSERT_TRUE(ParseXml(*xml, doc));
  EXPECT_STREQ(doc.child("feed").child_value("updated"), "1970-01-01T00:00:00Z");
  EXPECT_FALSE(doc.child("feed").child("entry"));
}

TEST(AtomTest, KeepsTheFirstTwentyAndIsUpdatedAtTheNewest) {
  std::vector<Entry> entries;
  for (int i = 0; i < 25; ++i) {
    // Out of order on purpose: entry 4 is the newest, entry 22 (left out) newer still.
    const std::string time = i == 4    ? "2024-06-01 00:00:00.75"
                             : i == 22 ? "2025-01-01 00:00:00"
                                       : "2024-01-01 00:00:00";
    entries.push_back(
        Entry{i, "a" + std::to_string(i), "T" + std::to_string(i), time, std::nullopt, std::nullopt});
  }
  // Same second as entry 4 but .5 against .75, so the newest is found only if fractions are
  // compared too.
  entries[5].PublishTime = "2024-06-01 00:00:00.5";
  auto xml = feed::BuildAtom(kSite, feed::SiteFeed(), entries);
  ASSERT_TRUE(xml) << xml.error().Text();
  pugi::xml_document doc;
  ASSERT_TRUE(ParseXml(*xml, doc));
  std::vector<std::string> titles;
  for (auto entry : doc.child("feed").children("entry")) titles.push_back(entry.child_value("title"));
  ASSERT_EQ(titles.size(), feed::kMaxEntries);
  // The entries keep the order they were given in; they are not sorted by time, and the last five
  // are dropped.
  for (std::size_t i = 0; i < titles.size(); ++i) EXPECT_EQ(titles[i], "T" + std::to_string(i));
  // Entry 22 carries a 2025 time but lies beyond the limit, so it must not move the feed's update
  // time.
  EXPECT_STREQ(doc.child("feed").child_value("updated"), "2024-06-01T00:00:00.75Z");
}

TEST(AtomTest, AnUnreadablePublishTimeFailsTheFeed) {
  auto entries = HostileEntries();
  // 2023 is no leap year, so this date does not exist. One such entry fails the whole feed instead
  // of being skipped.
  entries[2].PublishTime = "2023-02-29 00:00:00";
  EXPECT_FALSE(feed::BuildAtom(kSite, feed::SiteFeed(), entries));
}

TEST(AtomTest, EntriesComeFromStoredRecords) {
  // The preview text is a pair of string and flag, where false stands for a NULL column.
  models::Article article{9,  "slug", "Title", "2023-01-05 10:00:00", "<p>Body</p>", {"Preview", true}, true,
                          {}, {},     {}};
  const auto full = feed::EntryFromArticle(article);
  EXPECT_EQ(full.Summary, "Preview");
  EXPECT_EQ(full.Content, "<p>Body</p>");
  // With the flag off, the summary is absent rather than empty.
  article.PreviewText = {"", false};
  EXPECT_FALSE(feed::EntryFromArticle(article).Summary);

  const models::ArticlePreview preview{4, "p", "P", "2023-01-05 10:00:00", {"", true}, {}};
  const auto short_entry = feed::EntryFromPreview(preview);
  EXPECT_EQ(short_entry.ID, 4);
  EXPECT_EQ(short_entry.URL, "p");
  EXPECT_EQ(short_entry.Summary, "");  // an empty preview is still a preview; only NULL is left out
  // A preview record has no body to offer, so its entry goes without content.
  EXPECT_FALSE(short_entry.Content);
}

}  // namespace
