// The reads behind paged lists and the blog index: pages in one order that
// breaks ties of the publish time by id, the counts beside them, the
// headings of every published article and the links of published ones.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "internal/repositories/article_repository.h"
#include "internal/repositories/tag_repository.h"
#include "tests/internal/repositories/store_test.h"

namespace {

// Fixture that puts an article and a tag repository over one pool, so rows written with Sql() are
// what both of them read. The tests share this data set but may alter or drop tables, since the
// database is made anew for each test.
class PageReadsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so without this check the
    // lines below would go on with a database that was not set up.
    if (HasFatalFailure()) return;
    articles = repositories::NewArticleRepository(db);
    tags = repositories::NewTagRepository(db);
    // Published 1-6, where 2, 3 and 5 share one publish time; hidden 7-9,
    // where 8 and 9 share one. Tag 10 is on 1, 3 (twice), 5 and the hidden
    // 7; tag 11 only on the hidden 8; tag 9 on 3 and 5; a link names an
    // article that is gone, another a tag that is gone.
    Sql(R"sql(
      INSERT INTO article (id, url, publish_time, title, text, preview_text, image, is_active) VALUES
        (1, 'a1', '2023-01-01 00:00:00', 'One', 'x', 'p1', '/1.png', 1),
        (2, 'a2', '2023-02-01 00:00:00', 'Two', 'x', NULL, NULL, 1),
        (3, 'a3', '2023-02-01 00:00:00', 'Three', 'x', NULL, NULL, 1),
        (4, 'a4', '2023-03-01 00:00:00', 'Four', 'x', NULL, NULL, 1),
        (5, 'a5', '2023-02-01 00:00:00', 'Five', 'x', NULL, NULL, 1),
        (6, 'a6', '2022-12-01 00:00:00', 'Six', 'x', NULL, NULL, 1),
        (7, 'h7', '2024-01-01 00:00:00', 'Seven', 'x', NULL, NULL, 0),
        (8, 'h8', '2024-02-01 00:00:00', 'Eight', 'x', NULL, NULL, 0),
        (9, 'h9', '2024-02-01 00:00:00', 'Nine', 'x', NULL, NULL, 0);
      INSERT INTO tag (id, tag, url) VALUES (9, 'Бэ', 't9'), (10, 'Аз', 't10'), (11, 'Веди', 't11');
      INSERT INTO article_tag (article_id, tag_id) VALUES
        (1, 10), (3, 10), (3, 10), (5, 10), (7, 10), (8, 11), (99, 10), (3, 9), (5, 9), (5, 12);
    )sql");
  }

  std::shared_ptr<interfaces::IArticleRepository> articles;
  std::shared_ptr<interfaces::ITagRepository> tags;
};

// Takes any record with an ID member: previews, headings and tags all pass through here. Order and
// duplicates are kept, so a comparison also checks sorting and doubled link rows.
template <class Record>
std::vector<std::int64_t> IDs(const std::vector<Record>& list) {
  std::vector<std::int64_t> ids;
  for (const auto& a : list) ids.push_back(a.ID);
  return ids;
}

using Ids = std::vector<std::int64_t>;

// One table drives three different reads, each wrapped in a lambda of limit and offset, so
// published, tagged and hidden pages are held to the same order by the same loop.
TEST_F(PageReadsTest, PagesFollowPublishTimeThenIDNewestFirst) {
  using Read =
      std::function<error::Expected<std::vector<models::ArticlePreview>>(std::int64_t, std::int64_t)>;
  const struct {
    const char* list;
    Read read;
    std::int64_t limit;
    // Counted in rows, not in pages: with the full list 4, 5, 3, 2, 1, 6, limit 2 and offset 4
    // skip four rows and give 1, 6. An offset at the end, 6, gives an empty page and no error.
    std::int64_t offset;
    Ids want;
  } cases[] = {
      // 5, 3, 2 share a time: by id, highest first, on whichever pages they fall.
      {"published",
       [&](auto l, auto o) { return articles->GetPreviewPage(ctx, models::PublishedBy::Ever(), l, o); },
       10,
       0,
       {4, 5, 3, 2, 1, 6}},
      {"published",
       [&](auto l, auto o) { return articles->GetPreviewPage(ctx, models::PublishedBy::Ever(), l, o); },
       2,
       0,
       {4, 5}},
      {"published",
       [&](auto l, auto o) { return articles->GetPreviewPage(ctx, models::PublishedBy::Ever(), l, o); },
       2,
       2,
       {3, 2}},
      {"published",
       [&](auto l, auto o) { return articles->GetPreviewPage(ctx, models::PublishedBy::Ever(), l, o); },
       2,
       4,
       {1, 6}},
      {"published",
       [&](auto l, auto o) { return articles->GetPreviewPage(ctx, models::PublishedBy::Ever(), l, o); },
       2,
       6,
       {}},
      // Once per link row, hidden and missing articles left out.
      {"tag 10",
       [&](auto l, auto o) {
         // Of the five rows that link tag 10 to an existing article, the one of 7 drops out as
         // hidden, and the row naming 99 has no article to show. That leaves 5, 3, 3, 1.
         return articles->GetPreviewPageByTagID(ctx, models::PublishedBy::Ever(), 10, l, o);
       },
       10,
       0,
       {5, 3, 3, 1}},
      {"tag 10",
       [&](auto l, auto o) {
         // The page border falls between the two rows of article 3: the first page of two would be
         // 5, 3 and this one is 3, 1. Folding duplicates into one would shift every later page.
         return articles->GetPreviewPageByTagID(ctx, models::PublishedBy::Ever(), 10, l, o);
       },
       2,
       2,
       {3, 1}},
      {"tag 11",
       [&](auto l, auto o) {
         // The only article with tag 11 is hidden, so the page is empty, and that is still a
         // success.
         return articles->GetPreviewPageByTagID(ctx, models::PublishedBy::Ever(), 11, l, o);
       },
       10,
       0,
       {}},
      {"hidden", [&](auto l, auto o) { return articles->GetHiddenPage(ctx, l, o); }, 10, 0, {9, 8, 7}},
      {"hidden", [&](auto l, auto o) { return articles->GetHiddenPage(ctx, l, o); }, 1, 1, {8}},
  };
  for (const auto& c : cases) {
    // Several cases share a list name, so limit and offset are needed to tell which of them
    // failed.
    SCOPED_TRACE(std::string(c.list) + " limit " + std::to_string(c.limit) + " offset " +
                 std::to_string(c.offset));
    auto page = c.read(c.limit, c.offset);
    // Must come before the page is dereferenced. It ends the whole test, while a wrong list below
    // only marks its case and lets the others run.
    ASSERT_TRUE(page) << page.error().Text();
    EXPECT_EQ(IDs(*page), c.want);
  }

  // A page holds the whole list entry, as the unpaged list does.
  auto last = articles->GetPreviewPage(ctx, models::PublishedBy::Ever(), 1, 4);
  // Offset 4 is the fifth entry of 4, 5, 3, 2, 1, 6, which is article 1. It is the only one with a
  // preview text and an image, so the nullable fields are compared with real values in them.
  ASSERT_TRUE(last) << last.error().Text();
  ASSERT_EQ(last->size(), 1u);
  auto all = articles->GetAllPreview(ctx, models::PublishedBy::Ever());
  ASSERT_TRUE(all) << all.error().Text();
  // Looked up by id, so this comparison does not depend on the order of the unpaged list.
  const auto same = std::find_if(all->begin(), all->end(), [](const auto& a) { return a.ID == 1; });
  ASSERT_NE(same, all->end());
  const models::ArticlePreview& got = last->front();
  EXPECT_EQ(std::tie(got.ID, got.URL, got.Title, got.PublishTime, got.PreviewText, got.Image),
            std::tie(same->ID, same->URL, same->Title, same->PublishTime, same->PreviewText, same->Image));
}

TEST_F(PageReadsTest, CountsAreTheLengthsOfTheWholeLists) {
  // A count is never negative, so -1 stands for a failed read and cannot be mistaken for a true
  // zero, which matters for the tags below that expect 0.
  EXPECT_EQ(articles->CountPublished(ctx, models::PublishedBy::Ever()).value_or(-1), 6);
  EXPECT_EQ(articles->CountHidden(ctx).value_or(-1), 3);
  EXPECT_EQ(articles->CountByTagID(ctx, models::PublishedBy::Ever(), 10).value_or(-1),
            4);  // 3 is linked twice
  // Tag 11 exists but is only on a hidden article, and tag 13 has no row at all. Both count as
  // zero and neither is an error.
  EXPECT_EQ(articles->CountByTagID(ctx, models::PublishedBy::Ever(), 11).value_or(-1), 0);
  EXPECT_EQ(articles->CountByTagID(ctx, models::PublishedBy::Ever(), 13).value_or(-1), 0);
}

TEST_F(PageReadsTest, HeadingsListEveryPublishedArticleInThePagesOrder) {
  auto headings = articles->GetPublishedHeadings(ctx, models::PublishedBy::Ever());
  ASSERT_TRUE(headings) << headings.error().Text();
  EXPECT_EQ(IDs(*headings), (Ids{4, 5, 3, 2, 1, 6}));
  // The list runs newest first, so its last entry is the earliest article, 6, published in
  // December 2022.
  const models::ArticleHeading& first = headings->back();
  EXPECT_EQ(std::tie(first.ID, first.URL, first.Title, first.PublishTime),
            std::make_tuple(std::int64_t{6}, std::string("a6"), std::string("Six"),
                            std::string("2022-12-01 00:00:00")));
}

// By article, then by the tag's name: "Аз" (10) before "Бэ" (9).
TEST_F(PageReadsTest, PublishedLinksAreTheLinkRowsOfPublishedArticlesAndExistingTags) {
  // Six of the ten link rows remain: 7 and 8 are hidden, 99 has no article and 12 has no tag. The
  // doubled link of article 3 stays doubled.
  auto links = tags->GetPublishedLinks(ctx, models::PublishedBy::Ever());
  ASSERT_TRUE(links) << links.error().Text();
  std::vector<std::pair<std::int64_t, std::int64_t>> got;
  for (const models::TagLink& l : *links) got.emplace_back(l.ArticleID, l.TagID);
  EXPECT_EQ(got, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                     {1, 10}, {3, 10}, {3, 10}, {3, 9}, {5, 10}, {5, 9}}));
}

TEST_F(PageReadsTest, FailuresPassThroughUnchanged) {
  // A negative timeout sets a deadline that has already passed, so a call made with this context
  // has no time left to succeed.
  const auto expired = context::WithTimeout(std::chrono::milliseconds(-1));
  // Generic because the reads return different types. A call that succeeds by mistake becomes a
  // plain error, which then fails the comparison with a readable text.
  const auto failure = [](const auto& result) { return result ? error::Error("succeeded") : result.error(); };
  const error::Error late[] = {
      failure(articles->GetPreviewPage(expired, models::PublishedBy::Ever(), 1, 0)),
      failure(articles->CountPublished(expired, models::PublishedBy::Ever())),
      failure(articles->GetPreviewPageByTagID(expired, models::PublishedBy::Ever(), 10, 1, 0)),
      failure(articles->CountByTagID(expired, models::PublishedBy::Ever(), 10)),
      failure(articles->GetHiddenPage(expired, 1, 0)),
      failure(articles->CountHidden(expired)),
      failure(articles->GetPublishedHeadings(expired, models::PublishedBy::Ever())),
      failure(tags->GetPublishedLinks(expired, models::PublishedBy::Ever())),
  };
  for (const auto& e : late) EXPECT_EQ(e, mysql::ErrDeadline) << e.Text();

  // The column has to allow NULL before the update can store one. Article 6 is published, so its
  // row belongs to the list of headings.
  Sql("ALTER TABLE article MODIFY title VARCHAR(255) NULL; UPDATE article SET title = NULL WHERE id = 6");
  EXPECT_FALSE(articles->GetPublishedHeadings(
      ctx, models::PublishedBy::Ever()));  // a row that cannot be read fails the list
  // Comes last because no read of articles can work after it.
  Sql("DROP TABLE article");
  // This is the database's own message, including the name of the test database. Comparing the
  // whole text shows that the repository adds no wording of its own.
  const std::string want = "Table '" + settings().Name + ".article' doesn't exist";
  auto page = articles->GetPreviewPage(ctx, models::PublishedBy::Ever(), 1, 0);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().Text(), want);
  auto count = articles->CountPublished(ctx, models::PublishedBy::Ever());
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().Text(), want);
}

}  // namespace

namespace {

// Each public read at two moments: at the publish time of 2, 3 and 5 (they
// are out, 4 is not yet) and a second before it (only 1 and 6 are out).
TEST_F(PageReadsTest, PublicReadsLeaveOutArticlesWhoseTimeHasNotCome) {
  using By = const models::PublishedBy&;
  // For reads whose order is not checked here. It sorts a copy and keeps duplicates, so 1, 3, 3, 5
  // still shows the doubled link; the paged reads and headings are compared unsorted.
  const auto sorted = [](Ids ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  // Every read is reduced to a list of numbers so that one loop can check them all. The counts fit
  // in as a list with a single element, such as {5} for five published articles.
  const struct {
    const char* read;
    std::function<Ids(By)> ids;
    Ids atTheirTime, aSecondBefore;
  } reads[] = {
      {"GetAllPreview",
       [&](By by) { return sorted(IDs(articles->GetAllPreview(ctx, by).value())); },
       {1, 2, 3, 5, 6},
       {1, 6}},
      {"GetPreviewByTagID",
       [&](By by) { return sorted(IDs(articles->GetPreviewByTagID(ctx, by, 10).value())); },
       {1, 3, 3, 5},
       {1}},
      {"GetNewest",
       [&](By by) { return sorted(IDs(articles->GetNewest(ctx, by, 10).value())); },
       {1, 2, 3, 5, 6},
       {1, 6}},
      {"GetNewestByTagID",
       [&](By by) { return sorted(IDs(articles->GetNewestByTagID(ctx, by, 9, 10).value())); },
       {3, 5},
       {}},
      {"GetPreviewPage",
       [&](By by) { return IDs(articles->GetPreviewPage(ctx, by, 10, 0).value()); },
       {5, 3, 2, 1, 6},
       {1, 6}},
      {"CountPublished", [&](By by) { return Ids{articles->CountPublished(ctx, by).value()}; }, {5}, {2}},
      {"GetPreviewPageByTagID",
       [&](By by) { return IDs(articles->GetPreviewPageByTagID(ctx, by, 10, 10, 0).value()); },
       {5, 3, 3, 1},
       {1}},
      {"CountByTagID", [&](By by) { return Ids{articles->CountByTagID(ctx, by, 10).value()}; }, {4}, {1}},
      {"GetPublishedHeadings",
       [&](By by) { return IDs(articles->GetPublishedHeadings(ctx, by).value()); },
       {5, 3, 2, 1, 6},
       {1, 6}},
      {"GetAllUsed", [&](By by) { return sorted(IDs(tags->GetAllUsed(ctx, by).value())); }, {9, 10}, {10}},
      {"GetPublishedLinks",
       [&](By by) {
         // Kept in a named variable so that the list outlives the loop; iterating straight over a
         // value taken from a temporary could leave the loop with a dangling reference.
         const std::vector<models::TagLink> links = tags->GetPublishedLinks(ctx, by).value();
         Ids linked;
         for (const models::TagLink& link : links) linked.push_back(link.ArticleID);
         return linked;
       },
       {1, 3, 3, 3, 5, 5},
       {1}},
  };
  for (const auto& r : reads) {
    // The moment is inclusive: articles 2, 3 and 5 carry exactly this publish time and are already
    // out.
    EXPECT_EQ(r.ids(models::PublishedBy{"2023-02-01 00:00:00"}), r.atTheirTime) << r.read;
    // One second earlier only 1 and 6 are out. Tag 9, which is on 3 and 5 alone, therefore
    // disappears from GetAllUsed and has no newest articles.
    EXPECT_EQ(r.ids(models::PublishedBy{"2023-01-31 23:59:59"}), r.aSecondBefore) << r.read;
    // March 1 is the time of article 4, the latest of the published ones, so a bound there must
    // give the same result as no bound. Hidden articles with later times stay out of both.
    EXPECT_EQ(r.ids(models::PublishedBy::Ever()), r.ids(models::PublishedBy{"2023-03-01 00:00:00"}))
        << r.read;
  }
}

TEST_F(PageReadsTest, NextScheduledIsTheEarliestPublishedTimeAfterTheMoment) {
  const struct {
    const char* after;
    // Empty means that nothing more is scheduled. That is a successful answer, apart from a failed
    // read, which the assertion in the loop catches.
    std::optional<std::string> next;
  } cases[] = {
      {"2022-01-01 00:00:00", "2022-12-01 00:00:00"},
      {"2023-01-31 23:59:59", "2023-02-01 00:00:00"},
      {"2023-02-01 00:00:00", "2023-03-01 00:00:00"},  // strictly after
      {"2023-03-01 00:00:00", std::nullopt},           // the later ones are hidden
  };
  for (const auto& c : cases) {
    // The answer is a time, not an article: after 23:59:59 on January 31 it is the one moment that
    // 2, 3 and 5 share.
    auto next = articles->NextScheduled(ctx, c.after);
    ASSERT_TRUE(next) << next.error().Text();
    EXPECT_EQ(*next, c.next) << c.after;
  }
}

}  // namespace
