#include "internal/services/cache/cache.h"

#include <limits>
#include <utility>

#include "internal/services/env/settings.h"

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

interfaces::CacheValue cache::Get(std::string_view key) { return Find(key).value; }

interfaces::CacheHit cache::Find(std::string_view key) {
  std::lock_guard guard(lock);
  auto it = index.find(key);
  if (it == index.end()) return {};
  order.splice(order.begin(), order, it->second);
  return interfaces::CacheHit{it->second->value, it->second->page};
}

bool cache::Keep(std::string_view key, const interfaces::CacheValue& value,
                 const interfaces::KeptPageHandle& expected, interfaces::KeptPageHandle page) {
  if (!page) return false;
  const std::size_t pageBytes = page->Bytes();
  Order dropped;                        // released after the lock
  interfaces::KeptPageHandle replaced;  // likewise
  std::lock_guard guard(lock);
  auto found = index.find(key);
  if (found == index.end()) return false;
  const Order::iterator it = found->second;
  if (it->value != value || it->page != expected) return false;
  const std::size_t without = it->bytes - it->pageBytes;
  if (pageBytes > maxBytes || without > maxBytes - pageBytes) return false;
  order.splice(order.begin(), order, it);  // first, so making room never drops it
  replaced = std::move(it->page);
  bytes = bytes - it->bytes + without + pageBytes;
  it->page = std::move(page);
  it->pageBytes = pageBytes;
  it->bytes = without + pageBytes;
  while (bytes > maxBytes) dropped.splice(dropped.end(), EraseLocked(std::prev(order.end())));
  return true;
}

void cache::Set(std::string key, interfaces::CacheValue value, std::size_t valueBytes) {
  const std::size_t size = key.size() + valueBytes + kEntryOverhead;
  const bool fits = size >= valueBytes && size <= maxBytes;  // also rejects an overflowed sum
  Order dropped;                                             // released after the lock
  std::lock_guard guard(lock);
  if (auto it = index.find(key); it != index.end()) dropped = EraseLocked(it->second);
  if (!fits) return;
  while (bytes + size > maxBytes) dropped.splice(dropped.end(), EraseLocked(std::prev(order.end())));
  order.push_front(Entry{std::move(key), std::move(value), size, nullptr, 0});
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

std::shared_ptr<interfaces::ICache> Init(const interfaces::IEnv& env) {
  const std::int64_t mb = env.GetSettings().cacheMaxMB.value;
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const auto whole = static_cast<std::uint64_t>(mb);
  const std::size_t maxBytes = whole > std::numeric_limits<std::size_t>::max() / kMiB
                                   ? std::numeric_limits<std::size_t>::max()
                                   : static_cast<std::size_t>(whole) * kMiB;
  return New(maxBytes);
}

}  // namespace cache
