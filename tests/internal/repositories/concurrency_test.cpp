/*
 * Puts the article and tag stores under load from many threads on one shared connection pool, and
 * races a save against a remove of the same article. The worker threads do not assert; they leave
 * their errors in shared or per-thread results, and the main thread judges these after joining.
 * Both tests end by checking that every open connection is idle again and that the expected rows
 * are left.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/repositories/article_repository.h"
#include "internal/repositories/tag_repository.h"
#include "tests/internal/repositories/store_test.h"

namespace {

using Clock = std::chrono::steady_clock;

class ConcurrencyTest : public StoreTest {};

// Both stores over one pool, hammered by 64 threads mixing every kind of
// read with tag writes: nothing fails and no connection is leaked.
TEST_F(ConcurrencyTest, SixtyFourThreadsShareOnePool) {
  // Two of the three articles are published, the number each preview read must see. The first body
  // is 5 * 2000 = 10000 characters, so some reads carry a large result. Tag 2 is linked only to
  // the hidden article.
  Sql(R"sql(
    INSERT INTO article (id, url, publish_time, title, text, preview_text, is_active) VALUES
      (1, 'a1', '2023-01-01 00:00:00', 'A1', REPEAT('text ', 2000), 'p', 1),
      (2, 'a2', '2023-01-02 00:00:00', 'A2', 'x', NULL, 1),
      (3, 'a3', '2023-01-03 00:00:00', 'A3', 'x', NULL, 0);
    INSERT INTO tag (id, tag, url) VALUES (1, 'One', 'one'), (2, 'Two', 'two');
    INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (2, 1), (3, 2);
  )sql");
  auto articles = repositories::NewArticleRepository(db);
  auto tags = repositories::NewTagRepository(db);

  constexpr int kThreads = 64;
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  std::atomic<int> operations{0};
  std::mutex failures_mutex;
  std::vector<std::string> failures;

  auto worker = [&](int thread) {
    auto record = [&](const std::string& what, const error::Error& e) {
      // Any of the 64 threads may report at once, and a vector is not made for concurrent
      // push_back.
      std::lock_guard lock(failures_mutex);
      failures.push_back(what + ": " + e.Text());
    };
    // Each thread writes only its own tag row: concurrent writes to the same
    // rows or index gaps would end in InnoDB deadlocks, a property of the
    // server and not of the pool.
    const std::string slug = "t" + std::to_string(thread);
    // A thread that cannot create or find its own row reports it and stops, as the updates and the
    // final delete need the id.
    if (auto r = tags->Add(ctx, models::Tag{0, "Tag " + slug, slug}); !r) return record("Add", r.error());
    auto mine = tags->GetByURL(ctx, slug);
    if (!mine) return record("GetByURL", mine.error());
    for (int round = 0; Clock::now() < deadline; ++round) {
      // Cycles through the six operations, so reads and writes of different threads overlap in
      // changing mixes.
      switch (round % 6) {
        case 0:
          if (auto r = articles->GetAllPreview(ctx, models::PublishedBy::Ever()); !r) {
            record("GetAllPreview", r.error());
          } else if (r->size() != 2) {
            record("GetAllPreview", error::Error("got " + std::to_string(r->size()) + " rows"));
          }
          break;
        case 1:
          if (auto r = articles->GetByURL(ctx, "a1"); !r) record("GetByURL", r.error());
          break;
        case 2:
          if (auto r = articles->GetPreviewByTagID(ctx, models::PublishedBy::Ever(), 1); !r)
            record("GetPreviewByTagID", r.error());
          break;
        case 3:
          // The round number makes the text new each time, for instance "Tag t5 3" and then "Tag
          // t5 9", so the update really changes the row.
          if (auto r =
                  tags->Update(ctx, models::Tag{mine->ID, "Tag " + slug + " " + std::to_string(round), slug});
              !r) {
            record("Update", r.error());
          }
          break;
        case 4:
          if (auto r = tags->GetAllUsed(ctx, models::PublishedBy::Ever()); !r)
            record("GetAllUsed", r.error());
          break;
        case 5:
          // Tag 2 must count as used although its only article is hidden.
          if (auto r = tags->IsUsed(ctx, 2); !r || !*r)
            record("IsUsed", r ? error::Error("false") : r.error());
          break;
      }
      // Relaxed order is enough: the total is read only after the joins, which make the additions
      // visible.
      operations.fetch_add(1, std::memory_order_relaxed);
    }
    // Removes the thread's own row, so that just the two tags from the start are left for the
    // count at the end.
    if (auto r = tags->Delete(ctx, mine->ID); !r) record("Delete", r.error());
  };

  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back(worker, i);
  for (auto& t : threads) t.join();

  // The message is built only when the check fails, so front() is not called on an empty vector.
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first: " << failures.front();
  // More than 64 * 6 = 384 operations, over one full cycle per thread on average, so a run that
  // barely started does not pass.
  EXPECT_GT(operations.load(), kThreads * 6);
  const auto stats = db->GetStats();
  // All 64 threads were served, and no more than two connections are open at the end; the next
  // check shows that none is still held.
  EXPECT_LE(stats.Open, 2u);
  EXPECT_EQ(stats.Idle, stats.Open);
  auto all = tags->GetAll(ctx);
  ASSERT_TRUE(all) << all.error().Text();
  EXPECT_EQ(all->size(), 2u);
}

// A save and a remove of one article at the same time, over and over: each
// ends whole, the save either before the remove or as no-rows after it;
// neither ever fails with a deadlock or a lock-wait timeout.
TEST_F(ConcurrencyTest, ConcurrentSaveAndRemoveOfOneArticleNeverDeadlock) {
  Sql("INSERT INTO tag (id, tag, url) VALUES (1, 'One', 'one'), (2, 'Two', 'two'), (3, 'Three', 'three')");
  auto articles = repositories::NewArticleRepository(db);
  const std::vector<std::int64_t> tags{1, 2, 3};

  constexpr int kRounds = 200;
  std::vector<std::string> failures;
  // Stops after five failures, since a broken lock order would otherwise repeat through all 200
  // rounds.
  for (int round = 0; round < kRounds && failures.size() < 5; ++round) {
    models::Article article{0,           "race-" + std::to_string(round),
                            "Title",     "2024-05-06 07:08:09",
                            "x",         {"p", true},
                            true,        {"", false},
                            {"", false}, {"", false}};
    auto id = articles->Create(ctx, article, {}, std::vector<std::int64_t>{1, 2});
    // Has to stand before the threads start: leaving the test with a running, unjoined thread
    // would end the whole program.
    ASSERT_TRUE(id) << id.error().Text();
    article.ID = *id;
    article.Title = "Saved";

    // Both threads spin on this flag, so their calls start as close together as possible; without
    // it the first thread could finish before the second exists.
    std::atomic<bool> go{false};
    error::Expected<void> saved, removed;
    std::thread saver([&] {
      while (!go.load()) {
      }
      // Replaces links 1 and 2 with 1, 2 and 3, so the save and the remove both touch the article
      // row and its links.
      saved = articles->Update(ctx, article, {}, tags);
    });
    std::thread remover([&] {
      while (!go.load()) {
      }
      removed = articles->Delete(ctx, *id);
    });
    go = true;
    saver.join();
    remover.join();

    if (!removed) failures.push_back("remove: " + removed.error().Text());
    // No rows is the proper answer when the remove came first. Any other error counts, and the
    // remove itself may not fail at all.
    if (!saved && !saved.error().Is(mysql::ErrNoRows)) {
      failures.push_back("save: " + saved.error().Text());
    }
  }
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, the first: " << failures.front();
  // Whichever call wins, the article ends up removed, so a row or link left here would mean that a
  // late save brought part of it back.
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article"), 0);
  EXPECT_EQ(SqlInt("SELECT COUNT(*) FROM article_tag"), 0);
  EXPECT_EQ(db->GetStats().Open, db->GetStats().Idle);
}

}  // namespace
