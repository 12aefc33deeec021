/*
 * Checks the site search over articles and tags kept in a MariaDB database. SetUp() inserts the
 * rows before it makes the search, so the first build already finds them. Building does not hold
 * up the caller, so the tests poll with Eventually() until Ready() or an expected total shows that
 * it is done. Later changes to the rows become searchable only once the generation of the shared
 * cache moves, which the tests bring about with FlushAll().
 */
#include "internal/services/sitesearch/sitesearch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "internal/helpers/datetime.h"
#include "internal/repositories/article_repository.h"
#include "internal/repositories/tag_repository.h"
#include "internal/services/cache/cache.h"
#include "tests/support/clock/manual_clock.h"
#include "tests/support/mariadb/mariadb.h"

namespace {

// 1,203 published articles that share the word "общее", more than two
// batches of the build; one hidden and one not yet due with words of
// their own.
std::string Content() {
  // Article 7 gets the tag and is public; article 2000 has the same tag but is hidden, so a search
  // by the tag must find one article, not two.
  std::string rows;
  for (int id = 1; id <= 1203; ++id) {
    if (!rows.empty()) rows += ",";
    rows += "(" + std::to_string(id) + ", 'a" + std::to_string(id) + "', '2023-01-01 10:00:00', 'Общее " +
            std::to_string(id) + "', '<p>общее <b>слово</b></p>', 1)";
  }
  return "INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES " + rows + ";" +
         std::string(
             "INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES "
             "(2000, 'hidden', '2023-01-01 10:00:00', 'Скрыто', '<p>общее тайнопись</p>', 0),"
             "(2001, 'due-later', '2999-01-01 10:00:00', 'Позже', '<p>общее завтрашнее</p>', 1);"
             "INSERT INTO tag (id, tag, url) VALUES (1, 'Базы', 'db');"
             "INSERT INTO article_tag (article_id, tag_id) VALUES (7, 1), (2000, 1)");
}

class SiteSearchTest : public testsupport::mariadb::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    // A failed ASSERT in the base SetUp() only leaves that function, so without this check the
    // code below would go on without a working database.
    if (HasFatalFailure()) return;
    Sql(Content());
    // Before `::` only namespaces, types and templates are looked up, so the member named cache
    // does not hide the namespace.
    cache = cache::New(1 << 20);
    auto made =
        sitesearch::Init("", repositories::NewArticleRepository(db), repositories::NewTagRepository(db),
                         cache, std::make_shared<testsupport::ManualClock>(helpers::LocalTimeNow()));
    ASSERT_TRUE(made) << made.error().Text();
    search = std::move(*made);
  }

  // Waits up to 20 s for `done`.
  template <class Done>
  static bool Eventually(Done done) {
    // The real steady clock, not the manual one given to the search, which stands still.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // A failed search counts as 0 here, the same as no hits, so an expected 0 says something only
  // after Ready() has been seen.
  std::size_t Total(std::string_view query) {
    auto found = search->Find(query, 0, 10);
    return found ? found->total : 0;
  }

  // Declared before `search` and therefore destroyed after it. The tests flush this same object to
  // start a rebuild.
  std::shared_ptr<cache::cache> cache;
  std::unique_ptr<interfaces::ISearch> search;
};

TEST_F(SiteSearchTest, IndexesThePublicArticlesInBatches) {
  ASSERT_TRUE(Eventually([&] { return search->Ready(); }));
  EXPECT_EQ(Total("общее"), 1203u);
  EXPECT_EQ(Total("тайнопись"), 0u);
  EXPECT_EQ(Total("завтрашнее"), 0u);
  // The tag reads "Базы" and the query is another form of the word, so this also covers matching
  // across word endings and case.
  EXPECT_EQ(Total("база"), 1u);  // a tag's name; the hidden article's link does not count

  // All the articles share the first word; the number has to bring article 7 to the front.
  auto found = search->Find("общее 7", 0, 10);
  ASSERT_TRUE(found) << found.error().Text();
  ASSERT_FALSE(found->hits.empty());
  const interfaces::SearchHit& hit = found->hits.front();
  EXPECT_EQ(hit.ID, 7);
  EXPECT_EQ(hit.URL, "a7");
  EXPECT_EQ(hit.Title, "Общее 7");
  EXPECT_EQ(hit.PublishTime, "2023-01-01 10:00:00");
  ASSERT_EQ(hit.Tags.size(), 1u);
  EXPECT_EQ(hit.Tags[0].URL, "db");
  EXPECT_EQ(hit.Tags[0].Tag, "Базы");
  // The snippet comes from the article's text without its own <b> markup, and only the word that
  // was searched for is marked.
  EXPECT_EQ(hit.Snippet, "<mark>общее</mark> слово");
}

TEST_F(SiteSearchTest, EveryNewGenerationOfTheCacheRebuilds) {
  ASSERT_TRUE(Eventually([&] { return search->Ready(); }));
  const std::uint64_t first = search->Generation();
  // The new article lacks the word "общее" and article 1, which has it, is hidden, so the total
  // must go from 1203 to 1202.
  Sql("INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES "
      "(3000, 'late', '2023-01-01 10:00:00', 'Позднее', '<p>новинка</p>', 1);"
      "UPDATE article SET is_active = 0 WHERE id = 1");
  // Nothing changes until the cache's generation moves.
  std::this_thread::sleep_for(sitesearch::siteSearch::kWatchInterval * 3);
  EXPECT_EQ(search->Generation(), first);
  EXPECT_EQ(Total("новинка"), 0u);

  cache->FlushAll();
  // Waits for the new word rather than for Ready(), which was already true before the flush.
  ASSERT_TRUE(Eventually([&] { return Total("новинка") == 1; }));
  EXPECT_EQ(Total("общее"), 1202u);
  EXPECT_GT(search->Generation(), first);
  // Searches while rebuilds run see one whole generation or the next.
  std::jthread flusher([&](std::stop_token stop) {
    // The jthread's destructor asks for the stop and joins at the end of the test body, while the
    // fixture's cache still exists.
    while (!stop.stop_requested()) {
      cache->FlushAll();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  // 50 searches 10 ms apart take at least half a second, long enough for several flushes at 50 ms.
  // A half-built index would show as a total other than 1202.
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(Total("общее"), 1202u);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

TEST_F(SiteSearchTest, NotReadyBeforeTheFirstBuild) {
  // Made and asked at once: either not built yet, or already whole.
  auto found = search->Find("общее", 0, 10);
  if (!found) {
    EXPECT_TRUE(found.error().Is(search::ErrNotReady));
  } else {
    EXPECT_EQ(found->total, 1203u);
  }
}

}  // namespace
