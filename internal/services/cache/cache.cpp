#include "internal/services/cache/cache.h"

#include <mutex>

namespace cache {

void cache::FlushAll() {
  decltype(data) old;
  {
    std::unique_lock guard(lock);
    old.swap(data);
  }
  // The old entries are released here, outside the lock.
}

interfaces::CacheValue cache::Get(std::string_view key) const {
  std::shared_lock guard(lock);
  auto it = data.find(key);
  return it == data.end() ? nullptr : it->second;
}

void cache::Set(std::string key, interfaces::CacheValue value) {
  std::unique_lock guard(lock);
  data.insert_or_assign(std::move(key), std::move(value));
}

std::shared_ptr<interfaces::ICache> Init() { return std::make_shared<cache>(); }

}  // namespace cache
