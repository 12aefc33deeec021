#include "internal/services/cachecheck/cachecheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal/services/cache/cache.h"
#include "internal/services/env/env.h"
#include "lib/mysql/db.h"
#include "lib/tmpl/value.h"
#include "tests/support/mariadb/mariadb.h"

namespace {

using namespace std::chrono_literals;

interfaces::CacheValue Page() { return std::make_shared<const tmpl::Value>(); }

// Fingerprints handed out one per check: a text, or "!" for a failed read.
struct Script {
  std::deque<std::string> reads;
  std::vector<std::string> log;
  cachecheck::ReadFingerprint Reader() {
    return [this]() -> error::Expected<std::string> {
      std::string next = reads.front();
      reads.pop_front();
      if (next == "!") return error::Fail("connection refused");
      return next;
    };
  }
};

TEST(Watcher, EmptiesTheCacheWhenTheFingerprintMoves) {
  const struct {
    const char* read;
    bool flushed;
    const char* why;
  } steps[] = {
      {"A", true, "the first fingerprint: nothing is known of what was cached before"},
      {"A", true, "and the check after it"},
      {"A", false, "no change"},
      {"B", true, "a change"},
      {"B", true, "the check after a change, for pages built from the old rows and stored late"},
      {"B", false, "settled"},
      {"!", false, "a failed read keeps the cache"},
      {"!", false, "and stays quiet"},
      {"B", false, "the database is back, unchanged"},
      {"!", false, "another outage"},
      {"C", true, "changed while it was down"},
      {"C", true, "the check after a change"},
      {"A", true, "back to an earlier state is a change too"},
  };
  Script script;
  for (const auto& s : steps) script.reads.push_back(s.read);
  auto pages = cache::New(1 << 20);
  cachecheck::Watcher watcher(script.Reader(), pages,
                              [&](std::string_view line) { script.log.emplace_back(line); });
  for (const auto& s : steps) {
    pages->Set("article1", Page(), 1);
    EXPECT_EQ(watcher.Check(), s.flushed) << s.why;
    EXPECT_EQ(pages->Get("article1") == nullptr, s.flushed) << s.why;
  }
  // One line per outage, one when it ends.
  ASSERT_EQ(script.log.size(), 4u);
  EXPECT_NE(script.log[0].find("connection refused"), std::string::npos) << script.log[0];
  EXPECT_NE(script.log[1].find("answers again"), std::string::npos) << script.log[1];
}

TEST(CacheCheckSetting, EmptyOrZeroIsOff) {
  for (const char* text : {"", "0", " 0 "}) {
    env::env settings;
    ASSERT_TRUE(settings.set("CACHE_CHECK_SECONDS", text));
    // Off: the database is never reached, so none is needed.
    EXPECT_EQ(cachecheck::Init(settings, nullptr, cache::New(1 << 20)), nullptr) << '"' << text << '"';
  }
}

class TableChecksums : public testsupport::mariadb::PoolTest {
 protected:
  void SetUp() override {
    PoolTest::SetUp();
    if (HasFatalFailure()) return;
    Sql("INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES "
        "(1, 'a', '2024-01-01 10:00:00', 'Title', 'text', 1);"
        "INSERT INTO tag (id, tag, url) VALUES (1, 'Tag', 't');"
        "INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1)");
  }
  std::string Fingerprint() {
    auto read = cachecheck::TableChecksums(*db);
    EXPECT_TRUE(read) << read.error().Text();
    return read ? *read : std::string();
  }
};

// Every kind of write to each table moves the fingerprint, also an update
// that keeps the row count and lengths, made in the same second as the
// previous read.
TEST_F(TableChecksums, EveryWriteMovesTheFingerprint) {
  const char* writes[] = {
      "UPDATE article SET title = 'Titlf' WHERE id = 1",
      "UPDATE article SET is_active = 0 WHERE id = 1",
      "INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES "
      "(2, 'b', '2024-01-02 10:00:00', 'Second', 'text', 1)",
      "DELETE FROM article WHERE id = 2",
      "UPDATE tag SET tag = 'Tah' WHERE id = 1",
      "INSERT INTO tag (id, tag, url) VALUES (2, 'Other', 'o')",
      "DELETE FROM tag WHERE id = 2",
      "INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1), (1, 1)",
      "DELETE FROM article_tag",
  };
  std::string before = Fingerprint();
  EXPECT_EQ(Fingerprint(), before) << "reading moved it";
  for (const char* write : writes) {
    Sql(write);
    const std::string after = Fingerprint();
    EXPECT_NE(after, before) << write;
    before = after;
  }
}

TEST_F(TableChecksums, AMissingTableIsAFailedRead) {
  Sql("DROP TABLE article_tag");
  auto read = cachecheck::TableChecksums(*db);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().Text().find("article_tag"), std::string::npos) << read.error().Text();
}

// The service's reads, counted, and whether the page was cached as each
// one began; shared, since a check still under way when the service goes
// may outlive the test.
struct CountedReads {
  std::mutex mutex;
  std::condition_variable read;
  std::vector<bool> cachedAtRead;  // one entry per read begun
  std::vector<std::string> log;

  // Waits until `count` reads have begun; false when 5 s pass first.
  bool WaitFor(std::size_t count) {
    std::unique_lock lock(mutex);
    return read.wait_for(lock, 5s, [&] { return cachedAtRead.size() >= count; });
  }
  std::size_t Begun() {
    std::lock_guard lock(mutex);
    return cachedAtRead.size();
  }
  bool CachedAtRead(std::size_t n) {  // n counts from 1
    std::lock_guard lock(mutex);
    return cachedAtRead.at(n - 1);
  }
};

// The service over the real database: SQL from outside reaches a cached
// page within two checks. Checks run one after another, so a read that
// began tells that every check before it is over.
TEST_F(TableChecksums, ServiceEmptiesTheCacheAfterAnOutsideChange) {
  auto pages = cache::New(1 << 20);
  auto reads = std::make_shared<CountedReads>();
  cachecheck::Service service(cachecheck::Watcher(
                                  [db = db, pages, reads] {
                                    {
                                      std::lock_guard lock(reads->mutex);
                                      reads->cachedAtRead.push_back(pages->Get("article1") != nullptr);
                                    }
                                    reads->read.notify_all();
                                    return cachecheck::TableChecksums(*db);
                                  },
                                  pages,
                                  [reads](std::string_view line) {
                                    std::lock_guard lock(reads->mutex);
                                    reads->log.emplace_back(line);
                                  }),
                              200ms);
  // Past the two checks that the first fingerprint brings.
  ASSERT_TRUE(reads->WaitFor(3)) << "the checks do not run";
  pages->Set("article1", Page(), 1);
  // Two whole checks after the page was stored.
  const std::size_t cached = reads->Begun();
  ASSERT_TRUE(reads->WaitFor(cached + 3)) << "the checks stopped";
  EXPECT_TRUE(reads->CachedAtRead(cached + 3)) << "emptied without a change";
  EXPECT_NE(pages->Get("article1"), nullptr) << "emptied without a change";

  Sql("UPDATE article SET title = 'Changed' WHERE id = 1");
  // The read under way may have missed the change; the next one sees it,
  // so the page is gone before the one after that begins.
  const std::size_t changed = reads->Begun();
  ASSERT_TRUE(reads->WaitFor(changed + 2)) << "the checks stopped";
  EXPECT_FALSE(reads->CachedAtRead(changed + 2)) << "still cached two checks after the change";
  EXPECT_EQ(pages->Get("article1"), nullptr);
  std::lock_guard lock(reads->mutex);
  EXPECT_TRUE(reads->log.empty());
}

}  // namespace
