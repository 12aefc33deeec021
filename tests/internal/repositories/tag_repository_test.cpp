/*
 * Checks the tag repository against a real database: single reads, lists, lists for many articles
 * at once, and writes. Tests load rows with plain SQL or through Add, call the repository and
 * compare ids or texts. Links to hidden articles and to missing tags run through the data, because
 * the reads differ in whether they count them. Other tests cover texts that could be taken for SQL
 * or patterns, the number of statements run, and errors that must reach the caller unchanged.
 */
#include "internal/repositories/tag_repository.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "tests/internal/repositories/store_test.h"

namespace {

using models::Tag;

class TagRepositoryTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (HasFatalFailure()) return;
    tags = repositories::NewTagRepository(db);
  }

  // Articles 1 and 2 published, 3 hidden; tag 1 on both published ones, tag
  // 2 only on the hidden one, tag 3 on none; article 1 carries tag 1 twice
  // and a link to a tag 99 that does not exist.
  void LoadTags() {
    Sql(R"sql(
      INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES
        (1, 'a1', '2023-01-01 00:00:00', 'A1', 'x', 1),
        (2, 'a2', '2023-01-02 00:00:00', 'A2', 'x', 1),
        (3, 'a3', '2023-01-03 00:00:00', 'A3', 'x', 0);
      INSERT INTO tag (id, tag, url) VALUES (1, 'Первый', 'first'), (2, 'Second', 'second'), (3, 'Third', 'third');
      INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (2, 1), (3, 2), (1, 99), (1, 1);
    )sql");
  }

  std::shared_ptr<interfaces::ITagRepository> tags;
};

// Sorts the ids by default, for reads whose order is not under test; pass false where the order
// matters. Duplicates stay, so doubled links remain visible.
std::vector<std::int64_t> IDs(std::vector<Tag> list, bool sorted = true) {
  std::vector<std::int64_t> ids;
  for (const auto& t : list) ids.push_back(t.ID);
  if (sorted) std::sort(ids.begin(), ids.end());
  return ids;
}

TEST_F(TagRepositoryTest, GetAllOfAnEmptyTableIsEmpty) {
  auto all = tags->GetAll(ctx);
  ASSERT_TRUE(all) << all.error().Text();
  EXPECT_TRUE(all->empty());
}

TEST_F(TagRepositoryTest, ReadsIdUrlAndTagIntoTheirFields) {
  LoadTags();
  auto all = tags->GetAll(ctx);
  ASSERT_TRUE(all) << all.error().Text();
  EXPECT_EQ(IDs(*all), (std::vector<std::int64_t>{1, 2, 3}));
  // Both single reads must give the same tag, so they go through the same checks.
  for (const auto& got : {tags->GetByURL(ctx, "first"), tags->GetByID(ctx, 1)}) {
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->ID, 1);
    EXPECT_EQ(got->Tag, "Первый");
    EXPECT_EQ(got->URL, "first");
  }
}

TEST_F(TagRepositoryTest, GetAllUsedListsTagsOfPublishedArticlesOnce) {
  LoadTags();
  auto used = tags->GetAllUsed(ctx, models::PublishedBy::Ever());
  ASSERT_TRUE(used) << used.error().Text();
  // Three link rows join tag 1 to published articles, two from article 1 and one from article 2,
  // yet it is listed once. Tag 2 is only on a hidden article and 99 has no tag row.
  ASSERT_EQ(used->size(), 1u);
  EXPECT_EQ((*used)[0].ID, 1);
  EXPECT_EQ((*used)[0].URL, "first");
  EXPECT_EQ((*used)[0].Tag, "Первый");
}

TEST_F(TagRepositoryTest, IsUsedCountsLinksToAnyArticle) {
  LoadTags();
  // Only link rows decide: tag 2 counts though its article is hidden, and 99 counts though no such
  // tag exists. Tag 3 exists without links and tag 4 does not exist, so both are unused.
  const struct {
    std::int64_t id;
    bool want;
  } cases[] = {{1, true}, {2, true}, {3, false}, {4, false}, {99, true}};
  for (const auto& c : cases) {
    auto used = tags->IsUsed(ctx, c.id);
    ASSERT_TRUE(used) << used.error().Text();
    EXPECT_EQ(*used, c.want) << "tag " << c.id;
  }
}

TEST_F(TagRepositoryTest, GetByArticleIDListsOncePerLinkRow) {
  LoadTags();
  // Article 1 gives {1, 1} from its two equal links, while its link to the missing tag 99 gives
  // nothing. Article 4 does not exist and has an empty list, not an error.
  const struct {
    std::int64_t article;
    std::vector<std::int64_t> want;
  } cases[] = {{1, {1, 1}}, {2, {1}}, {3, {2}}, {4, {}}};
  for (const auto& c : cases) {
    auto list = tags->GetByArticleID(ctx, c.article);
    ASSERT_TRUE(list) << list.error().Text();
    EXPECT_EQ(IDs(*list), c.want) << "article " << c.article;
  }
}

// Prepared statements the server has run so far; read with the text protocol,
// which that counter does not count.
std::int64_t StatementsRun(mysql::DB& db) {
  // The counter covers the whole server, so a difference between two readings is only right while
  // nobody else runs prepared statements there.
  std::string value;
  auto read = db.QueryRow(context::Background(),
                          "SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = "
                          "'COM_STMT_EXECUTE'")
                  .Scan(value);
  // EXPECT and not ASSERT, because the fatal macros return without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(read) << read.error().Text();
  return std::stoll(value);
}

std::map<std::int64_t, std::vector<std::int64_t>> TagIDsOf(
    const std::map<std::int64_t, std::vector<Tag>>& tagsOf) {
  std::map<std::int64_t, std::vector<std::int64_t>> ids;
  // Left unsorted, since the order of tags within an article is part of what is checked.
  for (const auto& [article, list] : tagsOf) ids[article] = IDs(list, false);
  return ids;
}

TEST_F(TagRepositoryTest, GetByArticleIDsReadsEveryArticleInOneQuery) {
  LoadTags();
  // Article 4 is linked to 6, 4, 5, 1 in that order. The expected 5, 6, 4, 1 is neither that order
  // nor the order of ids, so only sorting by name gives it. "alpha" before "Beta" also needs a
  // comparison that ignores case.
  Sql("INSERT INTO tag (id, tag, url) VALUES (4, 'Альфа', 'alpha'), (5, 'alpha', 'alpha2'), (6, 'Beta', "
      "'beta');"
      "INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES"
      "  (4, 'a4', '2023-01-04 00:00:00', 'A4', 'x', 1);"
      "INSERT INTO article_tag (article_id, tag_id) VALUES (4, 6), (4, 4), (4, 5), (4, 1)");
  const struct {
    const char* name;
    std::vector<std::int64_t> ids;
    std::map<std::int64_t, std::vector<std::int64_t>> want;
    // One statement however many ids are given, and none for an empty list, which is answered
    // without asking the database.
    std::int64_t queries;
  } cases[] = {
      // Names in order ("alpha", "Beta", "Альфа", "Первый"); a doubled link and a
      // link to a missing tag (article 1) give the tag once and nothing.
      {"several", {4, 1, 3, 2}, {{1, {1}}, {2, {1}}, {3, {2}}, {4, {5, 6, 4, 1}}}, 1},
      {"without links", {42}, {}, 1},
      {"repeated id", {2, 2, 2}, {{2, {1}}}, 1},
      {"no ids", {}, {}, 0},
  };
  for (const auto& c : cases) {
    // Read right before and right after the call, so that only the statements of GetByArticleIDs
    // fall between the two readings.
    const auto before = StatementsRun(*db);
    auto got = tags->GetByArticleIDs(ctx, c.ids);
    const auto ran = StatementsRun(*db) - before;
    ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
    EXPECT_EQ(TagIDsOf(*got), c.want) << c.name;
    EXPECT_EQ(ran, c.queries) << c.name;
  }
  auto four = tags->GetByArticleIDs(ctx, std::vector<std::int64_t>{4});
  ASSERT_TRUE(four) << four.error().Text();
  // Index 2 is the third tag of article 4 by name, which is tag 4.
  EXPECT_EQ((*four)[4][2].Tag, "Альфа");
  EXPECT_EQ((*four)[4][2].URL, "alpha");
}

TEST_F(TagRepositoryTest, GetByArticleIDsTakesMoreIDsThanOneStatementBinds) {
  LoadTags();
  // A prepared statement can bind at most 65535 parameters, as the protocol counts them in 16
  // bits, so 70000 ids cannot go into one statement with a parameter for each.
  std::vector<std::int64_t> ids(70000);
  // The ids run from -100 to 69899, so the three articles that exist are among many that do not.
  // Those without tags get no entry in the result.
  std::iota(ids.begin(), ids.end(), -100);
  auto got = tags->GetByArticleIDs(ctx, ids);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(TagIDsOf(*got),
            (std::map<std::int64_t, std::vector<std::int64_t>>{{1, {1}}, {2, {1}}, {3, {2}}}));
}

TEST_F(TagRepositoryTest, GetByArticleIDsReadsHostileTextsByteForByte) {
  // The strings with a NUL inside are given a length, since a plain literal would end at the NUL:
  // 3 + 1 + 6 + 1 = 11 bytes for the name and 3 + 1 + 4 = 8 for the slug.
  const Tag cases[] = {
      {0, "it's \"quoted\" <b>&amp;</b>", "o'neil\"s"},
      {0, "x'); DELETE FROM tag; --", "'); DELETE FROM tag; --"},
      {0, std::string("nul\0inside\x01", 11), std::string("nul\0slug", 8)},
      {0, "]]> эмодзи 😀", "%2F?#"},
  };
  for (const auto& tag : cases) ASSERT_TRUE(tags->Add(ctx, tag));
  // Links article 1 to every tag by a SELECT, because the ids were chosen by the database and are
  // not known here.
  Sql("INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES"
      "  (1, 'a1', '2023-01-01 00:00:00', 'A1', 'x', 1);"
      "INSERT INTO article_tag (article_id, tag_id) SELECT 1, id FROM tag");
  auto got = tags->GetByArticleIDs(ctx, std::vector<std::int64_t>{1});
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_EQ(got->size(), 1u);
  const auto& list = got->at(1);
  // The same number as was added, so the texts that contain a DELETE were stored and not run.
  ASSERT_EQ(list.size(), std::size(cases));
  for (const auto& want : cases) {
    // Matched by slug, which differs in each case, because the list comes back in order of name.
    auto found = std::find_if(list.begin(), list.end(), [&](const Tag& t) { return t.URL == want.URL; });
    ASSERT_NE(found, list.end()) << want.URL;
    EXPECT_EQ(found->Tag, want.Tag);
  }
}

TEST_F(TagRepositoryTest, SingleReadsOfAnUnknownTagAreErrNoRows) {
  LoadTags();
  auto by_url = tags->GetByURL(ctx, "nope");
  // A single read reports a missing tag as an error, unlike the lists, which are simply empty.
  ASSERT_FALSE(by_url);
  EXPECT_TRUE(by_url.error() == mysql::ErrNoRows);
  auto by_id = tags->GetByID(ctx, 42);
  ASSERT_FALSE(by_id);
  EXPECT_TRUE(by_id.error() == mysql::ErrNoRows);
}

TEST_F(TagRepositoryTest, AddLetsTheDatabaseChooseTheID) {
  // The id 7 given here is ignored: the tag is stored under another one, and a lookup of 7 finds
  // no row.
  ASSERT_TRUE(tags->Add(ctx, Tag{7, "Seven", "seven"}));
  auto got = tags->GetByURL(ctx, "seven");
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_NE(got->ID, 7);
  EXPECT_EQ(got->Tag, "Seven");
  EXPECT_TRUE(tags->GetByID(ctx, 7).error() == mysql::ErrNoRows);
}

TEST_F(TagRepositoryTest, UpdateAndDeleteChangeOnlyTheirRow) {
  LoadTags();
  ASSERT_TRUE(tags->Update(ctx, Tag{2, "Renamed", "renamed"}));
  auto renamed = tags->GetByID(ctx, 2);
  ASSERT_TRUE(renamed) << renamed.error().Text();
  EXPECT_EQ(renamed->Tag, "Renamed");
  EXPECT_EQ(renamed->URL, "renamed");
  // The neighbouring row keeps its name, so the update was limited to the id it was given.
  EXPECT_EQ(tags->GetByID(ctx, 3)->Tag, "Third");

  ASSERT_TRUE(tags->Delete(ctx, 1));
  EXPECT_TRUE(tags->GetByID(ctx, 1).error() == mysql::ErrNoRows);
  // The link rows stay behind and are ignored by the joins.
  EXPECT_TRUE(*tags->IsUsed(ctx, 1));
  EXPECT_TRUE(tags->GetByArticleID(ctx, 1)->empty());
  // The published articles now link only to 1 and 99, and neither has a tag row any more.
  EXPECT_TRUE(tags->GetAllUsed(ctx, models::PublishedBy::Ever())->empty());
}

TEST_F(TagRepositoryTest, UpdateAndDeleteOfAnUnknownIDSucceed) {
  LoadTags();
  // Changing no row is not an error. The list at the end shows that the update did not create tag
  // 42 either.
  EXPECT_TRUE(tags->Update(ctx, Tag{42, "Ghost", "ghost"}));
  EXPECT_TRUE(tags->Delete(ctx, 42));
  EXPECT_EQ(IDs(*tags->GetAll(ctx)), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(TagRepositoryTest, ANullNameFailsGetAll) {
  LoadTags();
  // The column must first allow NULL for such a row to exist.
  Sql("ALTER TABLE tag MODIFY tag VARCHAR(255) NULL; INSERT INTO tag (id, tag, url) VALUES (4, NULL, "
      "'nameless')");
  auto all = tags->GetAll(ctx);
  ASSERT_FALSE(all);
  // One unreadable row fails the whole list. The message holds the column's position, so changing
  // the order in which GetAll selects its columns would change this text.
  EXPECT_EQ(all.error().Text(), "sql: column index 2 (\"tag\"): NULL cannot be read into text");
}

TEST_F(TagRepositoryTest, TextsAreStoredAsDataByteForByte) {
  const std::string longest(255, 'z');
  // 255 letters of two bytes each, 510 bytes in all. It fits because the column's limit counts
  // characters, not bytes.
  const std::string cyrillic_255 = [] {
    std::string s;
    for (int i = 0; i < 255; ++i) s += "ж";
    return s;
  }();
  const Tag cases[] = {
      {0, "it's \"quoted\"", "o'neil\"s"},
      {0, "back\\slash", "back\\slash\\"},
      {0, "100%", "%"},
      {0, "under_score", "_"},
      {0, std::string("nul\0inside", 10), std::string("nul\0slug", 8)},
      {0, "эмодзи 😀", "😀-slug"},
      {0, "x'); DELETE FROM tag; --", "'); DELETE FROM tag; --"},
      {0, cyrillic_255, longest},
  };
  for (const auto& tag : cases) {
    auto added = tags->Add(ctx, tag);
    ASSERT_TRUE(added) << added.error().Text();
    // Read back by slug, so each slug is tested both as a stored value and as a search value.
    auto got = tags->GetByURL(ctx, tag.URL);
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->URL, tag.URL);
    EXPECT_EQ(got->Tag, tag.Tag);
  }
  // All cases are still there after the last Add, including those stored before the text with a
  // DELETE.
  EXPECT_EQ(tags->GetAll(ctx)->size(), std::size(cases));
  // "%" and "_" are no patterns: the slug "_" finds only itself.
  EXPECT_EQ(tags->GetByURL(ctx, "_")->Tag, "under_score");

  // A text longer than its column is the database's error, as it is.
  auto too_long = tags->Add(ctx, Tag{0, "Long", longest + "z"});
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().Text(), "Data too long for column 'url' at row 1");
  // And so is a second tag with a slug already taken.
  auto taken = tags->Update(ctx, Tag{tags->GetByURL(ctx, "%")->ID, "Percent", "_"});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().Text(), "Duplicate entry '_' for key 'tag_url'");
}

TEST_F(TagRepositoryTest, APassedDeadlineReachesTheCallerAsErrDeadline) {
  const auto expired = context::WithTimeout(std::chrono::milliseconds(-1));
  // The error of a call, or a plain one when it wrongly succeeded.
  const auto failure = [](const auto& result) { return result ? error::Error("succeeded") : result.error(); };
  const Tag tag{7, "Name", "slug"};
  // Covers reads and writes alike, so an expired context also stops Add, Update and Delete.
  const error::Error got[] = {
      failure(tags->GetAllUsed(expired, models::PublishedBy::Ever())),
      failure(tags->GetByURL(expired, "x")),
      failure(tags->GetByID(expired, 1)),
      failure(tags->GetAll(expired)),
      failure(tags->GetByArticleID(expired, 1)),
      failure(tags->IsUsed(expired, 1)),
      failure(tags->Add(expired, tag)),
      failure(tags->Update(expired, tag)),
      failure(tags->Delete(expired, 1)),
  };
  for (const auto& e : got) EXPECT_EQ(e, mysql::ErrDeadline) << e.Text();
  // The calls gave up before a connection was opened. Loading rows through this pool earlier in
  // the test could raise the count and spoil the check.
  EXPECT_EQ(db->GetStats().Connects, 0u);
}

}  // namespace
