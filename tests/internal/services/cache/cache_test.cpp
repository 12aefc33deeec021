#include "internal/services/cache/cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

interfaces::CacheValue Value(int n) { return std::make_shared<const std::any>(n); }
int Read(const interfaces::CacheValue& v) { return std::any_cast<int>(*v); }

TEST(Cache, StoresSharedHandlesUnderExactKeys) {
  auto c = cache::Init();
  EXPECT_EQ(c->Get("article"), nullptr);

  auto first = Value(1);
  c->Set("articlehello", first);
  c->Set("articlehello", Value(2));
  c->Set("articleHello", Value(3));
  EXPECT_EQ(Read(c->Get("articlehello")), 2);
  EXPECT_EQ(Read(c->Get("articleHello")), 3);  // case matters

  auto stored = Value(4);
  c->Set("tagcpp", stored);
  EXPECT_EQ(c->Get("tagcpp").get(), stored.get());  // the very object, not a copy
}

TEST(Cache, FlushAllForgetsEverythingButKeepsHeldValuesAlive) {
  auto c = cache::Init();
  c->Set("all-preview-articles", Value(1));
  c->Set("tagcpp", Value(2));
  auto held = c->Get("tagcpp");

  c->FlushAll();
  EXPECT_EQ(c->Get("all-preview-articles"), nullptr);
  EXPECT_EQ(c->Get("tagcpp"), nullptr);
  EXPECT_EQ(Read(held), 2);

  c->Set("tagcpp", Value(5));
  EXPECT_EQ(Read(c->Get("tagcpp")), 5);
}

TEST(Cache, ConcurrentReadersAndWriters) {
  auto c = cache::Init();
  std::vector<std::jthread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        std::string key = "k" + std::to_string(i % 16);
        if (t == 0 && i % 100 == 0) c->FlushAll();
        if (i % 3 == 0) c->Set(key, Value(i));
        if (auto v = c->Get(key)) {
          EXPECT_GE(Read(v), 0);
        }
      }
    });
  }
}

}  // namespace
