/*
 * Runs the article store's reads against a real database and compares records, order and error
 * texts with rows put in by plain SQL, so the reads are judged without the store's own writes.
 * List reads give published articles only, newest first, and an empty list is a success. Reads by
 * URL or ID also return hidden articles and answer a missing one with ErrNoRows. Results are
 * Expected values, so success has to be asserted before they are dereferenced. The last tests
 * cover failures that must reach the caller as they are: a dropped table and a deadline that has
 * passed.
 */
#include "internal/repositories/article_repository.h"

#include <chrono>
#include <string>
#include <vector>

#include "tests/internal/repositories/store_test.h"

namespace {

using models::Article;
using models::ArticlePreview;
using mysql::NullString;

class ArticleRepositoryTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // setup would go on with a database that may not be ready.
    if (HasFatalFailure()) return;
    articles = repositories::NewArticleRepository(db);
  }

  // Two published articles, one hidden and one with an is_active the
  // records cannot hold.
  void LoadArticles() {
    // Times rise with the ids, so newest first is the reverse of insertion order. Row 2 leaves its
    // optional columns NULL and row 1 fills them, which covers both forms of a NullString.
    Sql(R"sql(
      INSERT INTO article (id, url, publish_time, title, text, preview_text, image, meta_keywords, meta_desc,
                           is_active) VALUES
        (1, 'old', '2023-01-05 10:00:00', 'Old', 'Body one', 'Preview one', '/img/1.png', 'k1', 'd1', 1),
        (2, 'new', '2023-02-01 09:30:00', 'New', 'Body two', NULL, NULL, NULL, NULL, 1),
        (3, 'hidden', '2023-03-01 00:00:00', 'Hidden', 'Body three', 'p3', NULL, NULL, NULL, 0),
        (4, 'odd', '2023-04-01 00:00:00', 'Odd', 'Body four', NULL, NULL, NULL, NULL, 2);
    )sql");
  }

  std::shared_ptr<interfaces::IArticleRepository> articles;
};

// Reduces a list to its ids in order, so one comparison checks selection, order and repeats.
std::vector<std::int64_t> IDs(const std::vector<ArticlePreview>& list) {
  std::vector<std::int64_t> ids;
  for (const auto& a : list) ids.push_back(a.ID);
  return ids;
}

TEST_F(ArticleRepositoryTest, GetAllPreviewListsPublishedNewestFirst) {
  LoadArticles();
  auto list = articles->GetAllPreview(ctx, models::PublishedBy::Ever());
  ASSERT_TRUE(list) << list.error().Text();
  // Of the four rows only 1 and 2 qualify. The odd row 4 is left out by the selection and so does
  // not fail the list, although reading it alone does.
  ASSERT_EQ(list->size(), 2u);
  const ArticlePreview& newest = (*list)[0];
  EXPECT_EQ(newest.ID, 2);
  EXPECT_EQ(newest.URL, "new");
  EXPECT_EQ(newest.Title, "New");
  EXPECT_EQ(newest.PublishTime, "2023-02-01 09:30:00");
  // NULL reads as an empty text with the flag false, which keeps it apart from a stored text.
  EXPECT_EQ(newest.PreviewText, (NullString{"", false}));
  EXPECT_EQ(newest.Image, (NullString{"", false}));
  const ArticlePreview& oldest = (*list)[1];
  EXPECT_EQ(oldest.ID, 1);
  EXPECT_EQ(oldest.PublishTime, "2023-01-05 10:00:00");
  EXPECT_EQ(oldest.PreviewText, (NullString{"Preview one", true}));
  EXPECT_EQ(oldest.Image, (NullString{"/img/1.png", true}));
}

TEST_F(ArticleRepositoryTest, GetAllPreviewOfNoPublishedArticleIsEmpty) {
  Sql("INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES "
      "(1, 'hidden', '2023-01-05 10:00:00', 'Hidden', 'Body', 0)");
  auto list = articles->GetAllPreview(ctx, models::PublishedBy::Ever());
  ASSERT_TRUE(list) << list.error().Text();
  EXPECT_TRUE(list->empty());
}

TEST_F(ArticleRepositoryTest, GetPreviewByTagIDListsPublishedArticlesOncePerLink) {
  LoadArticles();
  // Tag 10: article 1 twice, the hidden 3 and the odd 4; tag 11: only the
  // hidden one; tag 12: a link to an article that does not exist.
  Sql("INSERT INTO article_tag (article_id, tag_id) VALUES (1, 10), (1, 10), (2, 10), (3, 10), (4, 10), "
      "(3, 11), (99, 12)");
  // For tag 10 the links to 3 and 4 drop out and article 1 appears once for each of its two links,
  // giving {2, 1, 1}. A tag with only a hidden article, with a dangling link or with no link at
  // all gives an empty list, not an error.
  const struct {
    std::int64_t tag;
    std::vector<std::int64_t> want;
  } cases[] = {
      {10, {2, 1, 1}},
      {11, {}},
      {12, {}},
      {13, {}},
  };
  for (const auto& c : cases) {
    auto list = articles->GetPreviewByTagID(ctx, models::PublishedBy::Ever(), c.tag);
    ASSERT_TRUE(list) << c.tag << ": " << list.error().Text();
    EXPECT_EQ(IDs(*list), c.want) << "tag " << c.tag;
  }
}

TEST_F(ArticleRepositoryTest, GetNewestReadsWholePublishedArticlesNewestFirstUpToTheLimit) {
  LoadArticles();
  // Article 5 is linked to the tag twice and the hidden article 3 once, so the tag reads must
  // repeat the first and skip the second.
  Sql(R"sql(
    INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES
      (5, 'newest', '2023-05-01 00:00:00', 'Newest', 'Body five', 1);
    INSERT INTO tag (id, tag, url) VALUES (1, 'T', 't');
    INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (3, 1), (5, 1), (5, 1);
  )sql");
  const auto ids = [](const std::vector<Article>& list) {
    std::vector<std::int64_t> out;
    for (const auto& a : list) out.push_back(a.ID);
    return out;
  };
  // The reads run while this array is built, so every result exists before the loop checks the
  // first one. The limit counts rows after repeats: the tag gives {5, 5, 1}, and a limit of 1
  // leaves {5}. A limit of 0 means no rows, not no limit.
  const struct {
    const char* name;
    error::Expected<std::vector<Article>> got;
    std::vector<std::int64_t> want;
  } cases[] = {
      {"all", articles->GetNewest(ctx, models::PublishedBy::Ever(), 20), {5, 2, 1}},
      {"limited", articles->GetNewest(ctx, models::PublishedBy::Ever(), 2), {5, 2}},
      {"none", articles->GetNewest(ctx, models::PublishedBy::Ever(), 0), {}},
      {"tag, once per link", articles->GetNewestByTagID(ctx, models::PublishedBy::Ever(), 1, 20), {5, 5, 1}},
      {"tag limited", articles->GetNewestByTagID(ctx, models::PublishedBy::Ever(), 1, 1), {5}},
      {"unknown tag", articles->GetNewestByTagID(ctx, models::PublishedBy::Ever(), 9, 20), {}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.got) << c.name << ": " << c.got.error().Text();
    EXPECT_EQ(ids(*c.got), c.want) << c.name;
  }
  // The first case is the unlimited list, whose last entry is article 1, the one with its optional
  // columns filled. The loop has already asserted that this result holds a value.
  const Article& oldest = cases[0].got->back();
  EXPECT_EQ(oldest.Text, "Body one");
  EXPECT_EQ(oldest.PreviewText, (NullString{"Preview one", true}));
  EXPECT_EQ(oldest.MetaDescription, (NullString{"d1", true}));
  EXPECT_TRUE(oldest.IsActive);
}

TEST_F(ArticleRepositoryTest, ANullTitleFailsTheWholeList) {
  LoadArticles();
  // The column has to be made nullable first, or the server would refuse the row. Its date is the
  // oldest, so newest-first reading meets it after good rows, and those are not returned either.
  Sql("ALTER TABLE article MODIFY title VARCHAR(255) NULL;"
      "INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES "
      "(5, 'untitled', '2022-01-01 00:00:00', NULL, 'Body', 1)");
  auto list = articles->GetAllPreview(ctx, models::PublishedBy::Ever());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Text(), "sql: column index 3 (\"title\"): NULL cannot be read into text");
  // The connection went back to the pool even though the read broke off inside the result.
  EXPECT_EQ(db->GetStats().Idle, db->GetStats().Open);
}

TEST_F(ArticleRepositoryTest, GetByURLAndGetByIDReadTheWholeArticle) {
  LoadArticles();
  // Filled by position, so the values must follow the declared order of models::Article; a field
  // added in the middle shifts those after it.
  const Article want{1,
                     "old",
                     "Old",
                     "2023-01-05 10:00:00",
                     "Body one",
                     {"Preview one", true},
                     true,
                     {"/img/1.png", true},
                     {"k1", true},
                     {"d1", true}};
  // ASSERT_TRUE returns from this lambda only, so a failed read by URL does not stop the check of
  // the read by ID.
  auto check = [&](const error::Expected<Article>& got) {
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->ID, want.ID);
    EXPECT_EQ(got->URL, want.URL);
    EXPECT_EQ(got->Title, want.Title);
    EXPECT_EQ(got->PublishTime, want.PublishTime);
    EXPECT_EQ(got->Text, want.Text);
    EXPECT_EQ(got->PreviewText, want.PreviewText);
    EXPECT_EQ(got->IsActive, want.IsActive);
    EXPECT_EQ(got->Image, want.Image);
    EXPECT_EQ(got->MetaKeywords, want.MetaKeywords);
    EXPECT_EQ(got->MetaDescription, want.MetaDescription);
  };
  check(articles->GetByURL(ctx, "old"));
  check(articles->GetByID(ctx, 1));
}

TEST_F(ArticleRepositoryTest, SingleReadsOfHiddenMissingAndOddArticles) {
  LoadArticles();
  const struct {
    const char* url;
    std::int64_t id;
    const char* error;  // empty: read as a hidden article
  } cases[] = {
      {"hidden", 3, ""},
      {"missing", 77, "sql: no rows in result set"},
      {"odd", 4, "sql: column index 9 (\"is_active\"): value 2 is not a truth value (0 or 1)"},
  };
  for (const auto& c : cases) {
    // Both lookups must agree, so each case runs by URL and by ID against the same expectation.
    for (const auto& got : {articles->GetByURL(ctx, c.url), articles->GetByID(ctx, c.id)}) {
      if (!*c.error) {
        ASSERT_TRUE(got) << c.url << ": " << got.error().Text();
        EXPECT_EQ(got->ID, c.id);
        // Single reads do not filter on is_active: a hidden article comes back whole, and the
        // caller has to look at IsActive.
        EXPECT_FALSE(got->IsActive);
        EXPECT_EQ(got->Image, (NullString{"", false}));
        continue;
      }
      ASSERT_FALSE(got) << c.url;
      EXPECT_EQ(got.error().Text(), c.error);
      // Only the missing article may compare equal to ErrNoRows. The bad truth value is an error
      // as well, but a caller must be able to tell it from "not found".
      EXPECT_EQ(got.error() == mysql::ErrNoRows, c.id == 77) << c.url;
    }
  }
}

TEST_F(ArticleRepositoryTest, ADateColumnReadsAsItsText) {
  // With a DATE column the server sends no time part, and the text is passed on as it comes:
  // nothing like 00:00:00 is added.
  Sql("ALTER TABLE article MODIFY publish_time DATE NOT NULL;"
      "INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES "
      "(1, 'dated', '2023-01-05', 'Dated', 'Body', 1)");
  auto one = articles->GetByURL(ctx, "dated");
  ASSERT_TRUE(one) << one.error().Text();
  EXPECT_EQ(one->PublishTime, "2023-01-05");
  auto list = articles->GetAllPreview(ctx, models::PublishedBy::Ever());
  ASSERT_TRUE(list) << list.error().Text();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].PublishTime, "2023-01-05");
}

TEST_F(ArticleRepositoryTest, DatabaseFailuresPassThroughUnchanged) {
  Sql("DROP TABLE article");
  // The server puts the database name in its message, so the expected text is built from the
  // settings of this run.
  const std::string want = "Table '" + settings().Name + ".article' doesn't exist";
  auto list = articles->GetAllPreview(ctx, models::PublishedBy::Ever());
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().Text(), want);
  auto tagged = articles->GetPreviewByTagID(ctx, models::PublishedBy::Ever(), 1);
  ASSERT_FALSE(tagged);
  EXPECT_EQ(tagged.error().Text(), want);
  auto one = articles->GetByURL(ctx, "x");
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().Text(), want);
}

TEST_F(ArticleRepositoryTest, APassedDeadlineReachesTheCallerAsErrDeadline) {
  // A negative timeout puts the deadline in the past before the first call, so the test needs no
  // waiting.
  const auto expired = context::WithTimeout(std::chrono::milliseconds(-1));
  // The error of a call, or a plain one when it wrongly succeeded.
  const auto failure = [](const auto& result) { return result ? error::Error("succeeded") : result.error(); };
  // The reads return different Expected types; the generic lambda turns each into a plain error so
  // that they fit in one array.
  const error::Error got[] = {
      failure(articles->GetAllPreview(expired, models::PublishedBy::Ever())),
      failure(articles->GetPreviewByTagID(expired, models::PublishedBy::Ever(), 1)),
      failure(articles->GetByURL(expired, "x")),
      failure(articles->GetByID(expired, 1)),
      failure(articles->GetNewest(expired, models::PublishedBy::Ever(), 1)),
      failure(articles->GetNewestByTagID(expired, models::PublishedBy::Ever(), 1, 1)),
  };
  for (const auto& e : got) EXPECT_EQ(e, mysql::ErrDeadline) << e.Text();
  // The pool has opened no connection, which shows that the calls gave up on the deadline before
  // reaching the server.
  EXPECT_EQ(db->GetStats().Connects, 0u);
}

}  // namespace
