// Generations: a rebuild is seen whole or not at all, a failed or stopped
// one keeps the index, searches from many threads during rebuilds see one
// generation each, the background rebuilder joins requests, and an index
// directory belongs to one index.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/search/index.h"
#include "lib/search/rebuilder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A source of `count` documents that all hold the word "документ" and the
// word `mark`, each storing `mark`; `onAdded` runs after each one.
search::Source Documents(int count, std::string mark, std::function<void(int)> onAdded = {}) {
  // Captures by value, so the source can be run after this call has returned, and more than once,
  // as a rebuilder does.
  return [=](search::Writer& writer) -> error::Expected<void> {
    for (int i = 1; i <= count; ++i) {
      const std::string body = "документ номер " + std::to_string(i) + " " + mark;
      ERROR_TRY(writer.Add({.id = i, .fields = {{.text = body}}, .stored = mark}));
      // Runs only after a successful Add, so i documents are in the writer by then; a callback
      // that blocks holds the build at that point.
      if (onAdded) onAdded(i);
    }
    return {};
  };
}

std::unique_ptr<search::Index> OpenIndex(search::Options options = {}) {
  auto opened = search::Index::Open(std::move(options));
  EXPECT_TRUE(opened) << opened.error().Text();
  return std::move(*opened);
}

// The generation a search saw, "" for one that does not exist: every hit
// of one search must come from the same generation, and the count with
// it.
std::string SeenGeneration(const search::Index& index) {
  // The limit lies above the largest generation searched here (80), so the hits are the whole
  // match and can be counted against total.
  auto results = index.Search("документ", {.limit = 1000});
  EXPECT_TRUE(results) << results.error().Text();
  if (!results || results->hits.empty()) return "";
  const std::string mark = results->hits[0].stored;
  for (const search::Hit& hit : results->hits)
    if (hit.stored != mark) return "mixed";
  // These counts must agree with the Documents(50, "альфа") and Documents(80, "бета") calls in the
  // tests below; another size under either mark would be reported as partial.
  const std::size_t expected = mark == "альфа" ? 50 : mark == "бета" ? 80 : 0;
  if (results->total != expected || results->hits.size() != expected) return "partial " + mark;
  return mark;
}

TEST(Rebuild, SearchesSeeTheOldIndexUntilTheNewOneIsComplete) {
  auto index = OpenIndex();
  ASSERT_TRUE(index->Rebuild(Documents(50, "альфа")));
  EXPECT_EQ(SeenGeneration(*index), "альфа");

  // Halfway through the new build, searches still see the old index.
  std::promise<void> halfway, checked;
  // The build needs a thread of its own because its source blocks halfway. With a deferred launch
  // it would start only at build.get(), and the wait for halfway would never end.
  auto build = std::async(std::launch::async, [&] {
    return index->Rebuild(Documents(80, "бета", [&](int added) {
      // True for one document only: setting either promise or taking its future a second time
      // would throw.
      if (added == 40) {
        halfway.set_value();
        checked.get_future().wait();
      }
    }));
  });
  halfway.get_future().wait();
  EXPECT_EQ(SeenGeneration(*index), "альфа");
  EXPECT_EQ(index->Generation(), 1u);
  // Has to come before build.get(), as the source waits for it with 40 of its 80 documents added.
  checked.set_value();
  ASSERT_TRUE(build.get());
  EXPECT_EQ(SeenGeneration(*index), "бета");
  EXPECT_EQ(index->Generation(), 2u);
  EXPECT_EQ(index->Size(), 80u);
}

TEST(Rebuild, AFailedOrStoppedRebuildKeepsTheIndex) {
  auto index = OpenIndex();
  ASSERT_TRUE(index->Rebuild(Documents(50, "альфа")));

  // Adds a document before failing, so a leak into the live index would show up as "mixed" or as a
  // wrong count.
  auto failed = index->Rebuild([](search::Writer& writer) -> error::Expected<void> {
    ERROR_TRY(writer.Add({.id = 1, .fields = {{.text = "документ бета"}}, .stored = "бета"}));
    return error::Fail("the database went away");
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Text(), "the database went away");
  EXPECT_EQ(SeenGeneration(*index), "альфа");

  std::stop_source stop;
  auto stopped = index->Rebuild(Documents(80, "бета",
                                          [&](int added) {
                                            // The source itself never looks at the token and goes
                                            // on adding, so ErrCancelled has to come from the
                                            // index's side.
                                            if (added == 10) stop.request_stop();
                                          }),
                                stop.get_token());
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().Is(search::ErrCancelled));
  EXPECT_EQ(SeenGeneration(*index), "альфа");
  // Neither the failed nor the stopped attempt used up a generation number.
  EXPECT_EQ(index->Generation(), 1u);
}

// Threads search all the time while generations are swapped under them.
TEST(Rebuild, ConcurrentSearchesDuringRebuilds) {
  auto index = OpenIndex();
  ASSERT_TRUE(index->Rebuild(Documents(50, "альфа")));

  std::atomic<bool> done = false;
  std::atomic<int> searches = 0;
  std::vector<std::future<std::set<std::string>>> readers;
  for (int t = 0; t < 8; ++t) {
    // Each reader fills a set of its own and hands it back through its future, so the sets need no
    // lock.
    readers.push_back(std::async(std::launch::async, [&] {
      std::set<std::string> seen;
      while (!done) {
        seen.insert(SeenGeneration(*index));
        // Matches only while "альфа" is current, since every "бета" document holds the excluded
        // word; in the other generation the snippet check is skipped.
        auto snippetOf = index->Search("документ -бета");
        if (snippetOf && !snippetOf->hits.empty())
          seen.insert(snippetOf->highlight.Snippet("Это документ.") == "Это <mark>документ</mark>."
                          ? "snippet"
                          : "bad snippet");
        ++searches;
      }
      return seen;
    }));
  }
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(index->Rebuild(round % 2 == 0 ? Documents(80, "бета") : Documents(50, "альфа")));
    // Makes sure each generation is really searched before the next swap. Of the 20 passes waited
    // for, at most 8, one per reader, can have begun before this point, so at least 12 see the new
    // generation.
    const int before = searches;
    while (searches < before + 20) std::this_thread::yield();
  }
  // Must precede the get() calls below, as the readers loop until they see it.
  done = true;
  std::set<std::string> seen;
  for (auto& r : readers) seen.merge(r.get());
  // Exact equality does two jobs: both generations and a good snippet were seen, and no "",
  // "mixed", "partial" or "bad snippet" ever was.
  EXPECT_EQ(seen, (std::set<std::string>{"альфа", "бета", "snippet"}));
}

TEST(Rebuild, TheRebuilderJoinsRequestsMadeWhileItRuns) {
  auto index = OpenIndex();
  std::atomic<int> runs = 0;
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  search::Rebuilder rebuilder(*index, [&](search::Writer& writer) -> error::Expected<void> {
    // Only the first run blocks; the second passes straight through and completes.
    if (++runs == 1) {
      started.set_value();
      released.wait();
    }
    return Documents(50, "альфа")(writer);
  });
  rebuilder.Request();
  // The five requests must arrive while the first run is under way, or some could be served by
  // that run itself.
  started.get_future().wait();
  for (int i = 0; i < 5; ++i) rebuilder.Request();
  release.set_value();
  // The deadline turns a missing second run into a failed check instead of a hang.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (index->Generation() < 2 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(index->Generation(), 2u);
  // Gives a surplus third run time to start and be counted: six requests must make two runs, the
  // held one and one for the five that came meanwhile.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(SeenGeneration(*index), "альфа");
}

TEST(Rebuild, TheRebuilderReportsFailuresAndStopsWhenDestroyed) {
  auto index = OpenIndex();
  std::promise<error::Error> failure;
  {
    search::Rebuilder failing(
        *index, [](search::Writer&) -> error::Expected<void> { return error::Fail("no rows"); },
        [&](const error::Error& e) { failure.set_value(e); });
    failing.Request();
    // Waits for the callback inside the scope, so the rebuilder is not destroyed before it has
    // reported.
    EXPECT_EQ(failure.get_future().get().Text(), "no rows");
  }
  EXPECT_FALSE(index->Ready());

  // Destroyed in the middle of a long build: the build stops, unseen.
  std::promise<void> started;
  {
    // A million documents keep the build far from its end when the scope closes; waiting for the
    // first one ensures that it has begun.
    search::Rebuilder slow(*index, Documents(1'000'000, "бета", [&](int added) {
      if (added == 1) started.set_value();
    }));
    slow.Request();
    started.get_future().wait();
  }
  EXPECT_FALSE(index->Ready());
}

TEST(Rebuild, ADirectoryHoldsOneIndexAndOnlyTheCurrentGeneration) {
  // The process id keeps test processes running side by side out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("search-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "generation-7");  // left by an earlier process
  std::ofstream(dir / "keep.txt") << "not the index's";
  const auto generations = [&] {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir))
      n += entry.path().filename().string().starts_with("generation-");
    return n;
  };
  {
    auto index = OpenIndex({.directory = dir});
    // Opening alone clears the leftover generation-7, before any rebuild.
    EXPECT_EQ(generations(), 0);
    auto second = search::Index::Open({.directory = dir});
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().Text().find("in use"), std::string::npos) << second.error().Text();

    ASSERT_TRUE(index->Rebuild(Documents(50, "альфа")));
    ASSERT_TRUE(index->Rebuild(Documents(80, "бета")));
    // Two rebuilds leave one directory: the older generation's is removed once it is replaced.
    EXPECT_EQ(generations(), 1);
    EXPECT_EQ(SeenGeneration(*index), "бета");
  }
  EXPECT_TRUE(fs::exists(dir / "keep.txt"));
  // Once the first index is gone the directory can be opened again.
  EXPECT_TRUE(search::Index::Open({.directory = dir}));
  fs::remove_all(dir);
}

TEST(Rebuild, ATemporaryIndexLeavesNothingBehind) {
  const fs::path tmp = fs::temp_directory_path() / ("search-tmp-test-" + std::to_string(::getpid()));
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  const std::string oldTmp = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  {
    // Opened without a directory after TMPDIR was changed, so its files land in tmp; the check
    // inside the scope proves that, without which the empty directory afterwards would mean
    // nothing.
    auto index = OpenIndex();
    ASSERT_TRUE(index->Rebuild(Documents(5, "альфа")));
    EXPECT_FALSE(fs::is_empty(tmp));
  }
  EXPECT_TRUE(fs::is_empty(tmp));
  // Restores the variable for later tests in this process; one that was set but empty ends up
  // unset.
  if (oldTmp.empty())
    ::unsetenv("TMPDIR");
  else
    ::setenv("TMPDIR", oldTmp.c_str(), 1);
  fs::remove_all(tmp);
}

}  // namespace
