#include "internal/services/blogindex/blogindex.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "internal/repositories/article_repository.h"
#include "internal/repositories/tag_repository.h"
#include "internal/services/cache/cache.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/mariadb/mariadb.h"

namespace {

// Published 1-5, where 3 and 4 share the newest time; hidden 6, newer than
// all. Tag 1 on 1, 3 (twice) and 4; tag 2 on 2 and 3; tag 3 only on the
// hidden article; tag 4 on nothing.
constexpr const char* kContent = R"sql(
INSERT INTO article (id, url, publish_time, title, text, preview_text, is_active) VALUES
 (1, 'a1', '2021-01-01 00:00:00', 'One', 'x', 'p1', 1),
 (2, 'a2', '2022-01-01 00:00:00', 'Two', 'x', NULL, 1),
 (3, 'a3', '2024-01-01 00:00:00', 'Three', 'x', NULL, 1),
 (4, 'a4', '2024-01-01 00:00:00', 'Four', 'x', 'p4', 1),
 (5, 'a5', '2020-01-01 00:00:00', 'Five', 'x', NULL, 1),
 (6, 'h6', '2025-01-01 00:00:00', 'Six', 'x', NULL, 0);
INSERT INTO tag (id, tag, url) VALUES (1, 'Один', 't1'), (2, 'Два', 't2'), (3, 'Три', 't3'), (4, 'Четыре', 't4');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (3, 1), (3, 1), (4, 1), (2, 2), (3, 2), (6, 3);
)sql";

class BlogIndexTest : public testsupport::mariadb::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    if (HasFatalFailure()) return;
    Sql(kContent);
    // Counters read through the text protocol, which runs no prepared statement.
    auto opened = mysql::Open(settings().MysqlConfig());
    ASSERT_TRUE(opened) << opened.error().Text();
    observer = *opened;
    index = blogindex::Init(repositories::NewArticleRepository(db), repositories::NewTagRepository(db), pages,
                            clock, 3);
  }

  // The SELECT statements the server has run so far, prepared or not.
  std::int64_t Statements() {
    std::string name, value;
    auto read = observer->QueryRow(ctx, "SHOW GLOBAL STATUS LIKE 'Com_select'").Scan(name, value);
    EXPECT_TRUE(read) << (read ? "" : read.error().Text());
    return read ? std::stoll(value) : -1;
  }

  std::shared_ptr<testsupport::ManualClock> clock =
      std::make_shared<testsupport::ManualClock>("2026-06-01 12:00:00");
  std::shared_ptr<cache::cache> pages = cache::New(1 << 20);
  std::shared_ptr<interfaces::IBlogIndex> index;
  std::shared_ptr<mysql::DB> observer;
};

template <class Record>
std::vector<std::int64_t> IDs(const std::vector<Record>& list) {
  std::vector<std::int64_t> ids;
  for (const auto& r : list) ids.push_back(r.ID);
  return ids;
}

using Ids = std::vector<std::int64_t>;

TEST_F(BlogIndexTest, HoldsTheSidebarTheOrderAndTheLinksOfPublishedArticles) {
  auto got = index->Get(ctx);
  ASSERT_TRUE(got) << got.error().Text();
  const interfaces::BlogIndex& i = **got;
  EXPECT_EQ(IDs(i.newest), (Ids{4, 3, 2}));  // same time: the higher id first
  EXPECT_EQ(i.newest[0].PublishTime, "1 января 2024");
  EXPECT_EQ(i.newest[0].PreviewText, "p4");
  EXPECT_EQ(IDs(i.usedTags), (Ids{1, 2}));
  EXPECT_EQ(i.usedTags[1].Tag, "Два");
  EXPECT_EQ(IDs(i.published), (Ids{4, 3, 2, 1, 5}));
  EXPECT_EQ(i.published[3].URL, "a1");
  EXPECT_EQ(i.published[3].Title, "One");
  EXPECT_EQ(i.published[3].PublishTime, "2021-01-01 00:00:00");
  EXPECT_EQ(i.positionOf.at(1), 3u);
  EXPECT_EQ(i.positionOf.count(6), 0u);
  EXPECT_EQ(i.tagIDsOf.at(3), (Ids{2, 1}));  // by name, "Два" first; a link stored twice counts once
  EXPECT_EQ(i.tagIDsOf.count(5), 0u);
  EXPECT_EQ(i.tagIDsOf.count(6), 0u);
  EXPECT_EQ(i.articlesOf.at(1), (std::vector<std::size_t>{0, 1, 3}));
  EXPECT_EQ(i.ArticleCount(1), 3u);
  EXPECT_EQ(i.ArticleCount(2), 2u);
  EXPECT_EQ(i.ArticleCount(3), 0u);
  EXPECT_EQ(i.ArticleCount(4), 0u);
  // An article's tags as its page lists them; only the index's articles have them.
  const auto tagsOf3 = i.TagsOf(3);
  ASSERT_TRUE(tagsOf3);
  EXPECT_EQ(IDs(*tagsOf3), (Ids{2, 1}));
  EXPECT_EQ((*tagsOf3)[1].URL, "t1");
  ASSERT_TRUE(i.TagsOf(5).has_value());
  EXPECT_TRUE(i.TagsOf(5)->empty());
  EXPECT_FALSE(i.TagsOf(6).has_value());  // hidden
}

TEST_F(BlogIndexTest, LeavesOutArticlesWhoseTimeHasNotComeUntilAGenerationBeginsAfterIt) {
  // Published a second after the clock's time, with the unused tag 4 and tag 1.
  Sql("INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES "
      "(7, 'a7', '2026-06-01 12:00:01', 'Seven', 'x', 1); "
      "INSERT INTO article_tag (article_id, tag_id) VALUES (7, 4), (7, 1)");
  auto before = index->Get(ctx);
  ASSERT_TRUE(before) << before.error().Text();
  EXPECT_EQ(IDs((*before)->newest), (Ids{4, 3, 2}));
  EXPECT_EQ(IDs((*before)->published), (Ids{4, 3, 2, 1, 5}));
  EXPECT_EQ(IDs((*before)->usedTags), (Ids{1, 2}));
  EXPECT_EQ((*before)->ArticleCount(1), 3u);
  EXPECT_FALSE((*before)->TagsOf(7).has_value());

  clock->SetLocal("2026-06-01 12:00:01");
  auto sameGeneration = index->Get(ctx);
  ASSERT_TRUE(sameGeneration);
  EXPECT_EQ(*sameGeneration, *before);  // its time ends the generation, not the index
  pages->FlushAll();
  auto after = index->Get(ctx);
  ASSERT_TRUE(after) << after.error().Text();
  EXPECT_EQ(IDs((*after)->newest), (Ids{7, 4, 3}));
  EXPECT_EQ(IDs((*after)->published), (Ids{7, 4, 3, 2, 1, 5}));
  EXPECT_EQ(IDs((*after)->usedTags), (Ids{1, 2, 4}));
  EXPECT_EQ((*after)->ArticleCount(1), 4u);
  EXPECT_EQ((*after)->ArticleCount(4), 1u);
  ASSERT_TRUE((*after)->TagsOf(7).has_value());
  EXPECT_EQ(IDs(*(*after)->TagsOf(7)), (Ids{1, 4}));  // by name
}

TEST_F(BlogIndexTest, IsReadOncePerCacheGeneration) {
  EXPECT_EQ(index->Peek(), nullptr);
  const std::int64_t before = Statements();
  auto first = index->Get(ctx);
  ASSERT_TRUE(first) << first.error().Text();
  EXPECT_EQ(Statements() - before, 4);
  EXPECT_EQ(index->Peek(), *first);

  Sql("UPDATE article SET title = 'Renamed' WHERE id = 4");
  auto again = index->Get(ctx);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(Statements() - before, 4);

  pages->FlushAll();
  EXPECT_EQ(index->Peek(), nullptr);
  auto fresh = index->Get(ctx);
  ASSERT_TRUE(fresh) << fresh.error().Text();
  EXPECT_EQ(Statements() - before, 8);
  EXPECT_EQ((*fresh)->newest[0].Title, "Renamed");
  EXPECT_EQ((*first)->newest[0].Title, "Four");  // a holder keeps what it got
}

TEST_F(BlogIndexTest, ConcurrentFirstRequestsShareOneBuild) {
  constexpr int kRequests = 16;
  const std::int64_t before = Statements();
  std::vector<std::future<error::Expected<std::shared_ptr<const interfaces::BlogIndex>>>> got;
  for (int i = 0; i < kRequests; ++i)
    got.push_back(std::async(std::launch::async, [&] { return index->Get(context::Background()); }));
  std::shared_ptr<const interfaces::BlogIndex> shared;
  for (auto& f : got) {
    auto one = f.get();
    ASSERT_TRUE(one) << one.error().Text();
    if (!shared) shared = *one;
    EXPECT_EQ(*one, shared);
  }
  EXPECT_EQ(Statements() - before, 4);
}

TEST_F(BlogIndexTest, ABadPublishTimeFailsOnlyAmongTheNewest) {
  Sql("SET SESSION sql_mode=''; UPDATE article SET publish_time = '0000-00-00 00:00:00' WHERE id = 5");
  auto older = index->Get(ctx);  // the oldest is no sidebar article
  ASSERT_TRUE(older) << older.error().Text();
  EXPECT_EQ(IDs((*older)->published).back(), 5);

  // A zero date sorts oldest: with only two other articles published it is among the three newest.
  pages->FlushAll();
  Sql("SET SESSION sql_mode=''; UPDATE article SET publish_time = '0000-00-00 00:00:00' WHERE id = 2; "
      "UPDATE article SET is_active = 0 WHERE id IN (1, 5)");
  for (int attempt = 0; attempt < 2; ++attempt) {  // nothing is kept, so each call reads again
    const std::int64_t before = Statements();
    auto failed = index->Get(ctx);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().Text().rfind("parsing time \"0000-00-00 00:00:00\"", 0), 0u)
        << failed.error().Text();
    EXPECT_EQ(Statements() - before, 2);  // the used tags and the newest; nothing after the failure
    EXPECT_EQ(index->Peek(), nullptr);
  }
}

}  // namespace
