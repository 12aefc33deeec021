#pragma once

#include <map>
#include <memory>
#include <shared_mutex>
#include <string>

#include "internal/interfaces/cache.h"

namespace cache {

// cache keeps the render data of public pages in memory under a
// reader/writer lock held only for the single map operation. Values are
// shared handles, never copied; a reader that holds a value keeps it alive
// across a FlushAll.
class cache final : public interfaces::ICache {
 public:
  void FlushAll() override;
  interfaces::CacheValue Get(std::string_view key) const override;
  void Set(std::string key, interfaces::CacheValue value) override;

 private:
  std::map<std::string, interfaces::CacheValue, std::less<>> data;
  mutable std::shared_mutex lock;
};

// A new, empty cache.
std::shared_ptr<interfaces::ICache> Init();

}  // namespace cache
