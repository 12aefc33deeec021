#include "internal/services/cache/cache.h"

#include <limits>
#include <utility>

#include "internal/services/env/env.h"

namespace cache {

cache::Order cache::EraseLocked(Order::iterator it) {
  index.erase(it->key);
  bytes -= it->bytes;
  Order gone;
  gone.splice(gone.end(), order, it);
  return gone;
}

void cache::FlushAll() {
  Order old;
  {
    std::lock_guard guard(lock);
    index.clear();
    old.swap(order);
    bytes = 0;
  }
  // The old entries are released here, outside the lock.
}

interfaces::CacheValue cache::Get(std::string_view key) {
  std::lock_guard guard(lock);
  auto it = index.find(key);
  if (it == index.end()) return nullptr;
  order.splice(order.begin(), order, it->second);
  return it->second->value;
}

void cache::Set(std::string key, interfaces::CacheValue value, std::size_t valueBytes) {
  const std::size_t size = key.size() + valueBytes + kEntryOverhead;
  const bool fits = size >= valueBytes && size <= maxBytes;  // also rejects an overflowed sum
  Order dropped;                                             // released after the lock
  std::lock_guard guard(lock);
  if (auto it = index.find(key); it != index.end()) dropped = EraseLocked(it->second);
  if (!fits) return;
  while (bytes + size > maxBytes) dropped.splice(dropped.end(), EraseLocked(std::prev(order.end())));
  order.push_front(Entry{std::move(key), std::move(value), size});
  index.emplace(order.front().key, order.begin());
  bytes += size;
}

std::size_t cache::Count() const {
  std::lock_guard guard(lock);
  return order.size();
}

std::size_t cache::Bytes() const {
  std::lock_guard guard(lock);
  return bytes;
}

std::shared_ptr<cache> New(std::size_t maxBytes) { return std::make_shared<cache>(maxBytes); }

error::Expected<std::shared_ptr<interfaces::ICache>> Init(const interfaces::IEnv& env) {
  auto mb = env::Count("CACHE_MAX_MB", env.GetCacheMaxMB(), kDefaultMaxMB);
  if (!mb) return std::unexpected(std::move(mb.error()));
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const auto whole = static_cast<std::uint64_t>(*mb);
  const std::size_t maxBytes = whole > std::numeric_limits<std::size_t>::max() / kMiB
                                   ? std::numeric_limits<std::size_t>::max()
                                   : static_cast<std::size_t>(whole) * kMiB;
  return New(maxBytes);
}

}  // namespace cache
