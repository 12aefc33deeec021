// The article store's writes against a real database: what is stored comes
// back byte for byte, URL clashes are refused before and during the write,
// and a write that fails half-way leaves nothing behind.
#include <string>
#include <vector>

#include "internal/repositories/article_repository.h"
#include "tests/internal/repositories/store_test.h"

namespace {

using models::Article;
using mysql::NullString;

// Starts each test with tags 1 to 3 and no articles. The tests link articles to these tags and use
// 999 as an id that does not exist.
class ArticleWriteTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // The base setup may have failed fatally, which returns from it but not from here; the
    // repository and the tag rows need its database.
    if (HasFatalFailure()) return;
    articles = repositories::NewArticleRepository(db);
    Sql("INSERT INTO tag (id, tag, url) VALUES (1, 'One', 'one'), (2, 'Two', 'two'), (3, 'Three', 'three')");
  }

  // A hidden article with all its optional texts filled; only the URL differs between calls. ID is
  // 0 because Create hands out the real one, so a test that updates must set ID itself.
  static Article Sample(std::string url) {
    return Article{
        0,     std::move(url),       "Title",        "2024-05-06 07:08:09", "<p>Body</p>", {"Preview", true},
        false, {"/img/a.png", true}, {"keys", true}, {"description", true}};
  }

  // The tag ids linked to the article, in id order.
  std::vector<std::int64_t> Links(std::int64_t articleID) {
    std::vector<std::int64_t> ids;
    auto rows =
        db->Query(ctx, "SELECT tag_id FROM article_tag WHERE article_id = ? ORDER BY tag_id", articleID);
    EXPECT_TRUE(rows) << rows.error().Text();
    // The function returns a value, so no ASSERT can stop it; it records the failure and leaves
    // before rows is dereferenced. The empty list it then returns also looks like an article
    // without links, so the recorded failure is what counts.
    if (!rows) return ids;
    while (rows->Next()) {
      std::int64_t id = 0;
      EXPECT_TRUE(rows->Scan(id));
      ids.push_back(id);
    }
    return ids;
  }

  // Refuses every link to a tag that does not exist, like a foreign key.
  void RefuseLinksToMissingTags() {
    // The message text comes back to the caller as the error text, and a test compares it. The
    // trigger acts on inserts only, so links stored before it was created stay.
    Sql("CREATE TRIGGER article_tag_needs_tag BEFORE INSERT ON article_tag FOR EACH ROW "
        "IF NOT EXISTS (SELECT 1 FROM tag WHERE id = NEW.tag_id) THEN "
        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'no such tag'; END IF");
  }

  // ID is not compared: a sample carries 0 while the stored row has its own.
  static void ExpectSame(const Article& got, const Article& want) {
    EXPECT_EQ(got.URL, want.URL);
    EXPECT_EQ(got.Title, want.Title);
    EXPECT_EQ(got.PublishTime, want.PublishTime);
    EXPECT_EQ(got.Text, want.Text);
    EXPECT_EQ(got.PreviewText, want.PreviewText);
    EXPECT_EQ(got.IsActive, want.IsActive);
    EXPECT_EQ(got.Image, want.Image);
    EXPECT_EQ(got.MetaKeywords, want.MetaKeywords);
    EXPECT_EQ(got.MetaDescription, want.MetaDescription);
  }

  std::shared_ptr<interfaces::IArticleRepository> articles;
};

TEST_F(ArticleWriteTest, HostileTextsAreStoredAndReadBackByteForByte) {
  // The NUL sample needs its length, 3 + 1 + 4 = 8, because a string built from a plain literal
  // would end at the NUL. The others hold quotes, backslashes, placeholder and format signs,
  // markup, multi-byte characters and line ends.
  const std::string hostile[] = {
      "'; DROP TABLE article; --", "back\\slash \\' \\0 and \"quotes\"", std::string("nul\0byte", 8),
      "? ?? placeholders %s %_",   "<script>alert(1)</script>&amp;",     "Ёжик в тумане 😀 \xE2\x80\xAE",
      "line\r\nbreak\ttab",
  };
  for (const std::string& text : hostile) {
    // Numbers the URL by the rows stored so far, u0, u1 and so on, so no round clashes with an
    // earlier one.
    Article a = Sample("u" + std::to_string(SqlInt("SELECT COUNT(*) FROM article")));
    a.Title = text;
    // Doubled so that the body differs from the title and a mix-up of the two columns would show.
    a.Text = text + text;
    a.PreviewText = {text, true};
    a.MetaKeywords = {text, true};
    a.MetaDescription = {text, true};
    a.Image = {text, true};
    auto id = articles->Create(ctx, a, {}, std::vector<std::int64_t>{2, 3});
    ASSERT_TRUE(id) << id.error().Text();
    auto got = articles->GetByID(ctx, *id);
    ASSERT_TRUE(got) << got.error().Text();
    ExpectSame(*got, a);
    EXPECT_EQ(Links(*id), (std::vector<std::int64_t>{2, 3}));
  }
  // The three tags from the setup are still there after all the rounds.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM tag"), 3);
}

TEST_F(ArticleWriteTest, EmptyOptionalTextsAreStoredAsNull) {
  // Mixes both spellings of an empty text, flag true and flag false. Both are stored as NULL, so
  // an empty text with the flag true does not come back as it was given.
  Article a = Sample("bare");
  a.Image = {"", true};
  a.PreviewText = {"", false};
  a.MetaKeywords = {"", true};
  a.MetaDescription = {"", true};
  a.IsActive = true;
  auto id = articles->Create(ctx, a, {}, {});
  ASSERT_TRUE(id) << id.error().Text();
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE image IS NULL AND preview_text IS NULL AND "
                   "meta_keywords IS NULL AND meta_desc IS NULL AND is_active = 1"),
            1);
  auto got = articles->GetByID(ctx, *id);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->Image, (NullString{"", false}));
  EXPECT_TRUE(Links(*id).empty());
}

TEST_F(ArticleWriteTest, UpdateRewritesTheRowAndReplacesItsLinks) {
  auto id = articles->Create(ctx, Sample("first"), {}, std::vector<std::int64_t>{1, 2});
  auto other = articles->Create(ctx, Sample("other"), {}, std::vector<std::int64_t>{1});
  // Both ids are dereferenced below, so both creations must have succeeded.
  ASSERT_TRUE(id && other);
  Article changed = Sample("first");  // its own URL is no clash
  changed.ID = *id;
  changed.Title = "Changed";
  changed.IsActive = true;
  changed.Image = {"", true};
  auto updated = articles->Update(ctx, changed, {}, std::vector<std::int64_t>{3});
  ASSERT_TRUE(updated) << updated.error().Text();
  auto got = articles->GetByID(ctx, *id);
  ASSERT_TRUE(got) << got.error().Text();
  // The image was sent as an empty text with the flag true but stored as NULL, so the expectation
  // has to change before the comparison.
  changed.Image = {"", false};
  ExpectSame(*got, changed);
  EXPECT_EQ(Links(*id), (std::vector<std::int64_t>{3}));
  // Both articles were linked to tag 1; replacing the links of one must not touch the other's.
  EXPECT_EQ(Links(*other), (std::vector<std::int64_t>{1}));
}

// A save of an article removed a moment earlier stores nothing and says so.
TEST_F(ArticleWriteTest, UpdateOfAnArticleThatIsGoneIsNoRowsAndStoresNothing) {
  auto id = articles->Create(ctx, Sample("gone"), {}, std::vector<std::int64_t>{1});
  ASSERT_TRUE(id) << id.error().Text();
  ASSERT_TRUE(articles->Delete(ctx, *id));
  // Covers an id that did exist and one that never did. The second is spelled as std::int64_t
  // because all values in the braces must have one type.
  for (const std::int64_t missing : {*id, std::int64_t{999}}) {
    Article late = Sample("late");
    late.ID = missing;
    auto updated = articles->Update(ctx, late, {}, std::vector<std::int64_t>{1, 2});
    ASSERT_FALSE(updated) << missing;
    EXPECT_TRUE(updated.error().Is(mysql::ErrNoRows)) << updated.error().Text();
    // Links 1 and 2 were part of the save; storing them would leave links to an article that does
    // not exist.
    EXPECT_TRUE(Links(missing).empty()) << missing;
  }
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article"), 0);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_tag"), 0);
}

TEST_F(ArticleWriteTest, AURLOfAnotherArticleIsRefusedAndNothingChanges) {
  auto first = articles->Create(ctx, Sample("first"), {}, std::vector<std::int64_t>{1});
  auto second = articles->Create(ctx, Sample("second"), {}, std::vector<std::int64_t>{2});
  ASSERT_TRUE(first && second);

  // The database compares URLs without regard to case, and so does the check.
  for (const char* url : {"first", "FIRST"}) {
    auto created = articles->Create(ctx, Sample(url), {}, std::vector<std::int64_t>{3});
    ASSERT_FALSE(created) << url;
    EXPECT_TRUE(created.error().Is(interfaces::ErrArticleURLTaken)) << created.error().Text();
  }
  // The same clash through Update: the second article tries to take the URL of the first. Title
  // and links change in the same call, so the checks below can tell whether part of it was stored.
  Article moved = Sample("first");
  moved.ID = *second;
  moved.Title = "Moved";
  auto updated = articles->Update(ctx, moved, {}, std::vector<std::int64_t>{3});
  ASSERT_FALSE(updated);
  EXPECT_TRUE(updated.error().Is(interfaces::ErrArticleURLTaken)) << updated.error().Text();

  // Two articles, no changed title and the old link to tag 2: neither the refused creations nor
  // the refused update left a trace.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article"), 2);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE title = 'Moved'"), 0);
  EXPECT_EQ(Links(*second), (std::vector<std::int64_t>{2}));
}

TEST_F(ArticleWriteTest, ADuplicateKeyFromARacingSaveIsTheURLClash) {
  // A save that passed its check while another took the URL: the database's
  // duplicate-key refusal (error 1062) stands for the other save.
  Sql("CREATE TRIGGER article_race BEFORE INSERT ON article FOR EACH ROW "
      "SIGNAL SQLSTATE '23000' SET MYSQL_ERRNO = 1062, MESSAGE_TEXT = 'Duplicate entry'");
  // The URL is free, so the store's own check passes and the refusal comes from the insert itself.
  // The caller must get the same error as for a clash found by the check.
  auto created = articles->Create(ctx, Sample("raced"), {}, std::vector<std::int64_t>{1});
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().Is(interfaces::ErrArticleURLTaken)) << created.error().Text();
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_tag"), 0);
}

TEST_F(ArticleWriteTest, AFailedLinkLeavesNothingHalfWritten) {
  auto id = articles->Create(ctx, Sample("kept"), {}, std::vector<std::int64_t>{1, 2});
  ASSERT_TRUE(id) << id.error().Text();
  // Set up only after the first article is stored, so the refusals hit just the two saves below.
  RefuseLinksToMissingTags();

  // The link to tag 1 is accepted before 999 is refused, so the article row and one link already
  // exist when the write fails; both have to be undone.
  auto created = articles->Create(ctx, Sample("broken"), {}, std::vector<std::int64_t>{1, 999});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().Text(), "no such tag");
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article WHERE url = 'broken'"), 0);

  Article changed = Sample("kept");
  changed.ID = *id;
  changed.Title = "Changed";
  // By the time 999 is refused the row may already be rewritten and the old links gone, so the
  // title and links {1, 2} read below show that the whole save was undone.
  auto updated = articles->Update(ctx, changed, {}, std::vector<std::int64_t>{3, 999});
  ASSERT_FALSE(updated);
  auto got = articles->GetByID(ctx, *id);
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ(got->Title, "Title");
  EXPECT_EQ(Links(*id), (std::vector<std::int64_t>{1, 2}));
  // Counts over all articles: the two links of the kept article and none from the failed creation.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_tag"), 2);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision"), 0) << "no version kept of a save that failed";
  // Every connection went back to the pool in a usable state.
  EXPECT_EQ(db->GetStats().Open, db->GetStats().Idle);
  // Equal counts alone do not prove a usable connection, so one more read has to succeed.
  EXPECT_TRUE(articles->GetAllPreview(ctx, models::PublishedBy::Ever()));
}

// The Markdown source is stored beside the HTML, and a save keeps the
// version it replaces, source and links included, in its own transaction.
TEST_F(ArticleWriteTest, ASaveKeepsTheVersionItReplaces) {
  // The tags are given as 3, 1, while the kept version below lists them as '1,3', so the order
  // given is not what is recorded.
  auto id = articles->Create(ctx, Sample("md"), {"*Body*", true}, std::vector<std::int64_t>{3, 1});
  ASSERT_TRUE(id) << id.error().Text();
  auto markdown = articles->GetMarkdownByID(ctx, *id);
  ASSERT_TRUE(markdown) << markdown.error().Text();
  EXPECT_EQ(*markdown, (NullString{"*Body*", true}));

  Article changed = Sample("md");
  changed.ID = *id;
  changed.Title = "Second";
  changed.Image = {};
  // An empty Markdown argument clears the stored source; it does not leave the old one in place.
  // The next check reads it back as NULL, while '*Body*' lives on in the kept version.
  ASSERT_TRUE(articles->Update(ctx, changed, {}, std::vector<std::int64_t>{2}));
  EXPECT_EQ(*articles->GetMarkdownByID(ctx, *id), NullString{});
  // The kept row must hold the values from before the save: the old title, image, source and
  // links, not those just written.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id = " + std::to_string(*id) +
                   " AND kind = 0 AND session IS NULL AND title = 'Title' AND url = 'md' AND image = "
                   "'/img/a.png' AND text = '<p>Body</p>' AND text_markdown = '*Body*' AND is_active = 0 AND "
                   "publish_time = '2024-05-06 07:08:09' AND tags = '1,3'"),
            1);
  // The article itself is saved unchanged and only its link to tag 2 goes, yet a version is kept
  // again. This one is 'Second' with tag 2, which makes two versions in all.
  ASSERT_TRUE(articles->Update(ctx, changed, {}, std::vector<std::int64_t>{}));
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE title = 'Second' AND image IS NULL AND "
                   "text_markdown IS NULL AND tags = '2'"),
            1);

  // An article removed meanwhile: nothing saved, nothing kept.
  changed.ID = 999;
  // Article 1's URL "md" is still taken, so keeping it could end in a URL clash instead of the
  // no-rows error this test wants.
  changed.URL = "elsewhere";
  auto late = articles->Update(ctx, changed, {}, std::vector<std::int64_t>{});
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().Is(mysql::ErrNoRows));
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision"), 2);
  // A missing article is an error here, while an article without a source gives a NULL text; the
  // two must stay distinct.
  auto none = articles->GetMarkdownByID(ctx, 999);
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(mysql::ErrNoRows));
}

TEST_F(ArticleWriteTest, DeleteRemovesTheArticleAndOnlyItsLinks) {
  auto gone = articles->Create(ctx, Sample("gone"), {}, std::vector<std::int64_t>{1, 2});
  auto kept = articles->Create(ctx, Sample("kept"), {}, std::vector<std::int64_t>{1});
  ASSERT_TRUE(gone && kept);
  ASSERT_TRUE(articles->Delete(ctx, *gone));
  auto read = articles->GetByID(ctx, *gone);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().Is(mysql::ErrNoRows));
  EXPECT_TRUE(Links(*gone).empty());
  EXPECT_EQ(Links(*kept), (std::vector<std::int64_t>{1}));
  // Removing an id that does not exist succeeds, unlike updating one, so a repeated delete is no
  // failure for the caller.
  EXPECT_TRUE(articles->Delete(ctx, 999));
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article"), 1);
}

TEST_F(ArticleWriteTest, GetAllHiddenListsDraftsNewestFirst) {
  // The drafts are inserted oldest first and the live article is the newest of all, so neither
  // insertion order nor a missing filter could give the expected list.
  Sql("INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES "
      "(1, 'old-draft', '2023-01-01 00:00:00', 'Old draft', 'b', 0),"
      "(2, 'live', '2023-06-01 00:00:00', 'Live', 'b', 1),"
      "(3, 'new-draft', '2023-03-01 00:00:00', 'New draft', 'b', 0)");
  auto drafts = articles->GetAllHidden(ctx);
  ASSERT_TRUE(drafts) << drafts.error().Text();
  ASSERT_EQ(drafts->size(), 2u);
  EXPECT_EQ((*drafts)[0].URL, "new-draft");
  EXPECT_EQ((*drafts)[1].URL, "old-draft");
}

}  // namespace
