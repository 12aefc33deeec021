// The revision store against a real database: an autosave per editing
// session, replaced in place, bounded per article, never given to another
// article; revisions read back whole.
#include <string>
#include <vector>

#include "internal/repositories/revision_repository.h"
#include "tests/internal/repositories/store_test.h"

namespace {

using models::Revision;
using models::RevisionKind;

// Fixture for the revision store. Tests write through the repository and count rows with plain
// SQL, which also shows rows that the repository's own lists would not return.
class RevisionStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (HasFatalFailure()) return;
    revisions = repositories::NewRevisionRepository(db);
  }

  // Builds a full autosave where only article, session and title vary, so two calls with equal
  // arguments give equal values. Image and MetaKeywords are left at their defaults.
  static Revision Autosave(std::optional<std::int64_t> articleID, std::string session, std::string title) {
    Revision r;
    r.ArticleID = articleID;
    r.Kind = RevisionKind::Autosave;
    r.Session = std::move(session);
    r.SavedAt = "2025-03-04 10:00:00.000001";
    r.Title = std::move(title);
    r.URL = "slug";
    r.PreviewText = {"Анонс", true};
    r.Text = "<p>x</p>";
    r.TextMarkdown = {"x", true};
    r.IsActive = true;
    r.PublishTime = "2025-03-04";
    // Not in ascending order, so reading back {7, 2} shows that the order of tags is kept.
    r.Tags = {7, 2};
    return r;
  }

  std::shared_ptr<interfaces::IRevisionRepository> revisions;
};

TEST_F(RevisionStoreTest, AnAutosaveReplacesItsSessionsEarlierOne) {
  ASSERT_TRUE(revisions->Autosave(ctx, Autosave(1, "s1", "Первая")));
  // The same values again (the update changes nothing) and then new ones.
  ASSERT_TRUE(revisions->Autosave(ctx, Autosave(1, "s1", "Первая")));
  // The third save of the session changes title, time and image, so the single row left must hold
  // the new values in all three.
  Revision later = Autosave(1, "s1", "Вторая");
  later.SavedAt = "2025-03-04 10:00:30.000000";
  later.Image = {"/i.png", true};
  ASSERT_TRUE(revisions->Autosave(ctx, later));
  ASSERT_TRUE(revisions->Autosave(ctx, Autosave(std::nullopt, "s2", "Новая")));

  auto listed = revisions->GetByArticleID(ctx, 1);
  ASSERT_TRUE(listed) << listed.error().Text();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].Title, "Вторая");
  EXPECT_EQ((*listed)[0].Kind, RevisionKind::Autosave);
  EXPECT_EQ((*listed)[0].SavedAt, "2025-03-04 10:00:30.000000");

  // The list supplies the id that the database gave the row, and the full revision is then read by
  // it.
  auto read = revisions->GetByID(ctx, (*listed)[0].ID);
  ASSERT_TRUE(read) << read.error().Text();
  EXPECT_EQ(read->ArticleID, std::optional<std::int64_t>(1));
  EXPECT_EQ(read->Session, "s1");
  EXPECT_EQ(read->Image, (mysql::NullString{"/i.png", true}));
  EXPECT_EQ(read->MetaKeywords, mysql::NullString{});
  EXPECT_EQ(read->TextMarkdown, (mysql::NullString{"x", true}));
  EXPECT_TRUE(read->IsActive);
  EXPECT_EQ(read->PublishTime, "2025-03-04");
  EXPECT_EQ(read->Tags, (std::vector<std::int64_t>{7, 2}));

  // Articles not saved yet are listed apart, by no article.
  auto unsaved = revisions->GetByArticleID(ctx, std::nullopt);
  ASSERT_TRUE(unsaved) << unsaved.error().Text();
  ASSERT_EQ(unsaved->size(), 1u);
  EXPECT_EQ((*unsaved)[0].Title, "Новая");
  EXPECT_FALSE(revisions->GetByID(ctx, (*unsaved)[0].ID)->ArticleID);

  // Dropping takes only the named article's session.
  ASSERT_TRUE(revisions->DropAutosave(ctx, 2, "s1"));
  ASSERT_TRUE(revisions->DropAutosave(ctx, std::nullopt, "s1"));
  // Both calls above succeeded without removing anything, because session s1 belongs to article 1.
  // Its row and the unsaved one of s2 are still there.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision"), 2);
  ASSERT_TRUE(revisions->DropAutosave(ctx, 1, "s1"));
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision"), 1);
}

TEST_F(RevisionStoreTest, ASessionOfAnotherArticleIsRefused) {
  ASSERT_TRUE(revisions->Autosave(ctx, Autosave(1, "s1", "Своя")));
  // The second value is empty: an article not saved yet may not take over the session either.
  for (std::optional<std::int64_t> other : {std::optional<std::int64_t>(2), std::optional<std::int64_t>()}) {
    auto taken = revisions->Autosave(ctx, Autosave(other, "s1", "Чужая"));
    ASSERT_FALSE(taken);
    EXPECT_TRUE(taken.error().Is(interfaces::ErrSessionTaken)) << taken.error().Text();
  }
  // The refused saves neither overwrote the owner's title nor added a row beside it.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id = 1 AND title = 'Своя'"), 1);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision"), 1);
}

TEST_F(RevisionStoreTest, OnlyTheNewestAutosavesOfAnArticleStay) {
  // A kept version, kind 0, older than all the autosaves below. Trimming by age without regard to
  // kind would remove it first.
  Sql("INSERT INTO article_revision (article_id, kind, saved_at, title, url, text, is_active, publish_time, "
      "tags) VALUES (1, 0, '2020-01-01 00:00:00', 'Kept', 'k', 'k', 1, '', '')");
  // Three more than the limit, so exactly the three oldest, A0 to A2, have to go.
  for (int i = 0; i < interfaces::kMaxAutosaves + 3; ++i) {
    Revision r = Autosave(1, "s" + std::to_string(i), "A" + std::to_string(i));
    // Pads the seconds to two digits, so 7 becomes 10:00:07. The highest i is kMaxAutosaves + 2
    // and must stay below 60 for this to be a valid time.
    r.SavedAt = "2025-03-04 10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    ASSERT_TRUE(revisions->Autosave(ctx, r));
    // These all carry the same time from the helper, so only their number is checked below, not
    // which of them stay.
    ASSERT_TRUE(revisions->Autosave(ctx, Autosave(std::nullopt, "n" + std::to_string(i), "N")));
  }
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id = 1 AND kind = 1"),
            interfaces::kMaxAutosaves);
  EXPECT_EQ(
      SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id = 1 AND title IN ('A0', 'A1', 'A2')"),
      0);
  // Autosaves without an article are bounded together, as if they belonged to one article.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE article_id IS NULL"),
            interfaces::kMaxAutosaves);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_revision WHERE kind = 0"), 1) << "kept versions are apart";
}

TEST_F(RevisionStoreTest, AnUnknownRevisionIsNoRow) {
  auto none = revisions->GetByID(ctx, 999);
  // A missing revision is an error the caller can recognise, not an empty revision.
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().Is(mysql::ErrNoRows));
}

}  // namespace
