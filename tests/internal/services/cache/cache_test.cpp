#include "internal/services/cache/cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "internal/services/env/env.h"
#include "lib/tmpl/value.h"

namespace {

constexpr std::size_t kOverhead = cache::cache::kEntryOverhead;

interfaces::CacheValue Value(int n) { return std::make_shared<const tmpl::Value>(n); }
std::int64_t Read(const interfaces::CacheValue& v) { return v->AsInt(); }
interfaces::CacheValue Text(std::string text) { return std::make_shared<const tmpl::Value>(std::move(text)); }

// What an entry of a one-letter key and `value` bytes costs.
constexpr std::size_t Cost(std::size_t value) { return 1 + value + kOverhead; }

TEST(Cache, StoresSharedHandlesUnderExactKeys) {
  auto c = cache::New(1 << 20);
  EXPECT_EQ(c->Get("article"), nullptr);

  c->Set("articlehello", Value(1), 10);
  c->Set("articlehello", Value(2), 20);
  c->Set("articleHello", Value(3), 10);
  EXPECT_EQ(Read(c->Get("articlehello")), 2);
  EXPECT_EQ(Read(c->Get("articleHello")), 3);  // case matters
  EXPECT_EQ(c->Count(), 2u);
  // A replaced value no longer counts.
  EXPECT_EQ(c->Bytes(), (12 + 20 + kOverhead) + (12 + 10 + kOverhead));

  auto stored = Value(4);
  c->Set("tagcpp", stored, 0);
  EXPECT_EQ(c->Get("tagcpp").get(), stored.get());  // the very object, not a copy
}

TEST(Cache, EvictsTheLeastRecentlyUsedFirst) {
  // Room for exactly three entries of 100 bytes.
  auto c = cache::New(3 * Cost(100));
  c->Set("a", Value(1), 100);
  c->Set("b", Value(2), 100);
  c->Set("c", Value(3), 100);
  ASSERT_NE(c->Get("a"), nullptr);  // a is now more recent than b and c

  c->Set("d", Value(4), 100);
  EXPECT_EQ(c->Get("b"), nullptr);
  EXPECT_EQ(c->Count(), 3u);

  c->Set("e", Value(5), 100);  // c was the oldest left
  EXPECT_EQ(c->Get("c"), nullptr);
  EXPECT_EQ(Read(c->Get("a")), 1);
  EXPECT_EQ(Read(c->Get("d")), 4);
  EXPECT_EQ(Read(c->Get("e")), 5);

  // One big entry pushes out as many old ones as it needs.
  c->Set("f", Value(6), 2 * Cost(100) - kOverhead - 1);
  EXPECT_EQ(c->Count(), 2u);
  EXPECT_EQ(Read(c->Get("e")), 5);
  EXPECT_EQ(Read(c->Get("f")), 6);
  EXPECT_LE(c->Bytes(), 3 * Cost(100));
}

TEST(Cache, AnEntryLargerThanTheCacheIsNotKept) {
  auto c = cache::New(2 * Cost(100));
  c->Set("a", Value(1), 100);
  c->Set("b", Value(2), 100);
  const struct {
    const char* what;
    std::size_t bytes;
  } cases[] = {
      {"one byte too many", 2 * Cost(100) - kOverhead},
      {"a size whose sum overflows", static_cast<std::size_t>(-1)},
  };
  for (const auto& big : cases) {
    c->Set("x", Value(9), big.bytes);
    EXPECT_EQ(c->Get("x"), nullptr) << big.what;
    EXPECT_EQ(c->Count(), 2u) << big.what;  // and nothing was evicted for it
  }
  // Replacing a key with a value too large leaves no stale value behind.
  c->Set("a", Value(7), 10 * Cost(100));
  EXPECT_EQ(c->Get("a"), nullptr);
  EXPECT_EQ(Read(c->Get("b")), 2);
  EXPECT_EQ(c->Bytes(), Cost(100));
}

TEST(Cache, FlushAllForgetsEverythingButKeepsHeldValuesAlive) {
  auto c = cache::New(1 << 20);
  c->Set("all-preview-articles", Value(1), 10);
  c->Set("tagcpp", Value(2), 10);
  auto held = c->Get("tagcpp");

  c->FlushAll();
  EXPECT_EQ(c->Get("all-preview-articles"), nullptr);
  EXPECT_EQ(c->Get("tagcpp"), nullptr);
  EXPECT_EQ(c->Count(), 0u);
  EXPECT_EQ(c->Bytes(), 0u);
  EXPECT_EQ(Read(held), 2);

  c->Set("tagcpp", Value(5), 10);
  EXPECT_EQ(Read(c->Get("tagcpp")), 5);
}

TEST(Cache, GenerationMovesWithFlushAllAlone) {
  auto c = cache::New(Cost(100));
  const std::uint64_t start = c->Generation();
  c->Set("a", Value(1), 100);
  c->Set("b", Value(2), 100);  // evicts "a"
  EXPECT_EQ(c->Generation(), start);
  c->FlushAll();
  c->FlushAll();
  EXPECT_EQ(c->Generation(), start + 2);
}

TEST(Cache, EveryFlushTellsItsListenersTheGenerationThatBeginsBeforeTheEntriesGo) {
  auto c = cache::New(1 << 20);
  struct Told {
    int listener;
    std::uint64_t next, generation;
    bool entryStill;
  };
  std::vector<Told> told;
  for (int listener : {1, 2}) {
    c->OnGenerationEnd([&, listener](std::uint64_t next) {
      told.push_back({listener, next, c->Generation(), c->Get("a") != nullptr});
    });
  }
  c->Set("a", Value(1), 10);
  c->FlushAll();
  c->FlushAll();
  ASSERT_EQ(told.size(), 4u);
  const Told expected[] = {{1, 1, 0, true}, {2, 1, 0, true}, {1, 2, 1, false}, {2, 2, 1, false}};
  for (std::size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i].listener, expected[i].listener) << i;
    EXPECT_EQ(told[i].next, expected[i].next) << i;
    EXPECT_EQ(told[i].generation, expected[i].generation) << i;
    EXPECT_EQ(told[i].entryStill, expected[i].entryStill) << i;
  }
  EXPECT_EQ(c->Generation(), 2u);
}

// A kept page of `size` body bytes.
interfaces::KeptPageHandle Page(std::size_t size) {
  auto page = std::make_shared<interfaces::KeptPage>();
  page->body = std::make_shared<const http::SharedBody>(std::string(size, 'p'));
  return page;
}

TEST(Cache, AKeptPageGoesWithItsEntryAndCountsTowardItsSize) {
  auto c = cache::New(3 * Cost(1000));
  auto a = Value(1);
  c->Set("a", a, 100);
  EXPECT_EQ(c->Find("a").page, nullptr);  // none kept yet

  auto page = Page(500);
  ASSERT_TRUE(c->Keep("a", a, nullptr, page));
  EXPECT_EQ(c->Find("a").page, page);
  EXPECT_EQ(c->Find("a").value, a);
  EXPECT_EQ(c->Bytes(), Cost(100) + page->Bytes());

  // A newer page replaces it only over the page it was made from.
  auto newer = Page(600);
  EXPECT_FALSE(c->Keep("a", a, nullptr, newer));
  ASSERT_TRUE(c->Keep("a", a, page, newer));
  EXPECT_EQ(c->Bytes(), Cost(100) + newer->Bytes());

  // Pages made from a value that is gone, or for a key with no entry, are not kept.
  c->Set("a", Value(2), 100);
  EXPECT_EQ(c->Find("a").page, nullptr);  // a new value drops the old page
  EXPECT_FALSE(c->Keep("a", a, nullptr, page));
  EXPECT_FALSE(c->Keep("b", a, nullptr, page));
  EXPECT_EQ(c->Bytes(), Cost(100));

  // A page that cannot fit beside its value within the whole cache is not kept.
  auto current = c->Find("a").value;
  EXPECT_FALSE(c->Keep("a", current, nullptr, Page(3 * Cost(1000))));
  EXPECT_EQ(c->Find("a").page, nullptr);

  ASSERT_TRUE(c->Keep("a", current, nullptr, page));
  c->FlushAll();
  EXPECT_EQ(c->Find("a").page, nullptr);
  EXPECT_EQ(c->Bytes(), 0u);
}

TEST(Cache, KeepingAPageEvictsOthersButNeverItsOwnEntry) {
  auto c = cache::New(3 * Cost(1000));
  auto a = Value(1), b = Value(2), d = Value(3);
  c->Set("a", a, 1000);
  c->Set("b", b, 1000);
  c->Set("d", d, 1000);
  ASSERT_TRUE(c->Keep("b", b, nullptr, Page(10)));  // over the cap: the oldest, a, goes
  EXPECT_EQ(c->Get("a"), nullptr);
  EXPECT_NE(c->Find("b").page, nullptr);
  EXPECT_LE(c->Bytes(), 3 * Cost(1000));

  // "a" (the oldest, holding no page) was evicted; a big page for "d"
  // pushes out "b" and its page together, never "d" itself.
  ASSERT_TRUE(c->Keep("d", d, nullptr, Page(1500)));
  EXPECT_EQ(c->Find("b").value, nullptr);
  EXPECT_EQ(c->Count(), 1u);
  EXPECT_EQ(c->Bytes(), Cost(1000) + c->Find("d").page->Bytes());
}

TEST(Cache, ARenewalIsClaimedOncePerKeptPage) {
  auto c = cache::New(1 << 20);
  auto a = Value(1);
  c->Set("a", a, 10);
  auto page = Page(10);
  EXPECT_FALSE(c->ClaimRenewal("a", page)) << "not the page the entry holds";
  ASSERT_TRUE(c->Keep("a", a, nullptr, page));
  EXPECT_FALSE(c->ClaimRenewal("b", page)) << "no entry";
  EXPECT_TRUE(c->ClaimRenewal("a", page));
  EXPECT_FALSE(c->ClaimRenewal("a", page)) << "claimed already";

  // The renewed page can be claimed again once its own life is over.
  auto renewed = Page(10);
  ASSERT_TRUE(c->Keep("a", a, page, renewed));
  EXPECT_FALSE(c->ClaimRenewal("a", page)) << "the old page is gone";
  EXPECT_TRUE(c->ClaimRenewal("a", renewed));
}

TEST(Cache, InitSizesTheCacheFromTheSetting) {
  constexpr std::size_t kMiB = 1 << 20;
  const struct {
    const char* setting;
    std::size_t kept;     // a value of this many bytes fits
    std::size_t refused;  // and one of this many does not
  } cases[] = {
      {"", 64 * kMiB - kOverhead - 1, 64 * kMiB},
      {" 1 ", kMiB - kOverhead - 1, kMiB},
      {"0", 0, 0},  // keeps nothing at all
  };
  for (const auto& s : cases) {
    env::env settings;
    ASSERT_TRUE(settings.set("CACHE_MAX_MB", s.setting));
    auto c = cache::Init(settings);
    c->Set("k", Value(1), s.kept);
    EXPECT_EQ(c->Get("k") != nullptr, s.kept != 0) << '"' << s.setting << '"';
    c->Set("k", Value(1), s.refused);
    EXPECT_EQ(c->Get("k"), nullptr) << '"' << s.setting << '"';
  }
}

// A text whose two halves must always agree; a torn or freed value would not.
std::string Twin(int n) { return std::to_string(n) + "|" + std::to_string(n); }
bool IsTwin(std::string_view text) {
  const std::size_t bar = text.find('|');
  return bar != std::string_view::npos && text.substr(0, bar) == text.substr(bar + 1);
}

TEST(Cache, ConcurrentReadersSeeWholeValuesWhileEntriesComeAndGo) {
  // Small enough that writers keep evicting each other's entries.
  auto c = cache::New(8 * Cost(64));
  std::atomic<int> hits = 0;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < 3000; ++i) {
          const std::string key = std::string(1, static_cast<char>('a' + i % 16));
          if (t == 0 && i % 200 == 0) c->FlushAll();
          if (i % 3 == t % 3) {
            c->Set(key, Text(Twin(i)), 64);
          }
          if (auto v = c->Get(key)) {
            EXPECT_TRUE(IsTwin(v->AsText())) << v->AsText();
            ++hits;
          }
        }
      });
    }
  }
  EXPECT_GT(hits.load(), 0);
  EXPECT_LE(c->Count(), 8u);
  EXPECT_LE(c->Bytes(), 8 * Cost(64));
}

// The value of `key` in its `generation`th version, and what that version is
// charged, which varies so that a lost update shows in the byte count.
std::string Versioned(const std::string& key, int generation) {
  return key + "#" + std::to_string(generation);
}
std::size_t VersionBytes(int generation) { return 100 + generation % 7; }

TEST(Cache, ConcurrentWritersLeaveExactContentsAndReadersNeverGoBack) {
  constexpr int kWriters = 4, kReaders = 4, kOwnedKeys = 32, kSharedKeys = 4, kGenerations = 300;
  auto c = cache::New(std::size_t{1} << 30);  // no eviction: every key stays
  std::vector<std::string> keys;
  for (int k = 0; k < kOwnedKeys; ++k) keys.push_back("own" + std::to_string(k));
  for (int k = 0; k < kSharedKeys; ++k) keys.push_back("shared" + std::to_string(k));
  for (const auto& key : keys) c->Set(key, Text(Versioned(key, 0)), VersionBytes(0));

  std::atomic<int> writers_left = kWriters;
  std::atomic<long> reads = 0;
  // Every thread starts at once, so that readers overlap the writers.
  std::latch start(kWriters + kReaders);
  {
    std::vector<std::jthread> threads;
    for (int w = 0; w < kWriters; ++w) {
      threads.emplace_back([&, w] {
        start.arrive_and_wait();
        // A writer moves its own keys through their versions in order; all
        // writers race on the shared keys, whose versions do not depend on
        // the writer, so the last version is known whoever writes it last.
        for (int g = 1; g <= kGenerations; ++g) {
          for (int k = w; k < kOwnedKeys; k += kWriters)
            c->Set(keys[k], Text(Versioned(keys[k], g)), VersionBytes(g));
          for (int k = kOwnedKeys; k < kOwnedKeys + kSharedKeys; ++k) {
            c->Set(keys[k], Text(Versioned(keys[k], g)), VersionBytes(g));
          }
        }
        --writers_left;
      });
    }
    for (int r = 0; r < kReaders; ++r) {
      threads.emplace_back([&, r] {
        std::vector<int> newest(keys.size(), 0);  // per key, the newest version this reader saw
        start.arrive_and_wait();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        long i = 0;
        do {  // at least one read, however soon the writers finish
          const std::size_t k = static_cast<std::size_t>(i * 7 + r) % keys.size();
          auto v = c->Get(keys[k]);
          ASSERT_NE(v, nullptr) << keys[k] << " vanished while being replaced";
          const std::string_view text = v->AsText();
          const std::string prefix = keys[k] + "#";
          ASSERT_TRUE(text.starts_with(prefix)) << keys[k] << " holds " << text;
          const int g = std::stoi(std::string(text.substr(prefix.size())));
          ASSERT_LE(g, kGenerations) << text;
          // One writer per owned key: once a reader saw a version, it never sees an older one.
          if (static_cast<int>(k) < kOwnedKeys) {
            EXPECT_GE(g, newest[k]) << keys[k] << " went back";
          }
          newest[k] = g;
          ++reads;
          ++i;
        } while (writers_left > 0 && i < 5'000'000 && std::chrono::steady_clock::now() < deadline);
      });
    }
  }
  EXPECT_GE(reads.load(), kReaders);
  EXPECT_EQ(c->Count(), keys.size());
  std::size_t bytes = 0;
  for (const auto& key : keys) {
    auto v = c->Get(key);
    ASSERT_NE(v, nullptr) << key;
    EXPECT_EQ(v->AsText(), Versioned(key, kGenerations));
    bytes += key.size() + VersionBytes(kGenerations) + kOverhead;
  }
  EXPECT_EQ(c->Bytes(), bytes);
}

}  // namespace
