#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/env.h"
#include "lib/error/error.h"

namespace cache {

// cache keeps the render data of public pages in memory, bounded by a byte
// budget over the entries' estimated sizes. Hits share a reader lock and
// change nothing but an entry's "used" bit, so kept pages are found in
// parallel on every core; writers (Set, Keep, FlushAll) take the lock
// alone and make room by the clock (second-chance) rule: entries wait in
// the order they came, and the one at the front goes unless it was used
// since the hand last passed it, in which case it loses its bit and goes
// to the back. Values and kept pages are shared handles, never copied; a
// reader that holds one keeps it alive across an eviction or a FlushAll.
// An entry's size is its key, value and kept page together, and they go
// together.
class cache final : public interfaces::ICache {
 public:
  explicit cache(std::size_t maxBytes) : maxBytes(maxBytes) {}

  void FlushAll() override;
  std::uint64_t Generation() const override;
  void OnGenerationEnd(GenerationEndListener listener) override;
  interfaces::CacheValue Get(std::string_view key) override;
  void Set(std::string key, interfaces::CacheValue value, std::size_t valueBytes) override;
  interfaces::CacheHit Find(std::string_view key) override;
  bool Keep(std::string_view key, const interfaces::CacheValue& value,
            const interfaces::KeptPageHandle& expected, interfaces::KeptPageHandle page) override;
  bool ClaimRenewal(std::string_view key, const interfaces::KeptPageHandle& page) override;

  // The number of entries and their summed sizes, for tests and monitoring.
  std::size_t Count() const;
  std::size_t Bytes() const;

  // What one entry costs beyond its key and value: the list and index nodes.
  static constexpr std::size_t kEntryOverhead = 128;

 private:
  struct Entry {
    Entry(std::string key, interfaces::CacheValue value, std::size_t bytes)
        : key(std::move(key)), value(std::move(value)), bytes(bytes) {}
    std::string key;
    interfaces::CacheValue value;
    std::size_t bytes;  // all of the entry: key, value, page, overhead
    interfaces::KeptPageHandle page;
    std::size_t pageBytes = 0;
    // Set by a hit (under the reader lock), cleared by the clock hand.
    mutable std::atomic<bool> used{false};
    // When the renewal of `page` was claimed (steady clock, in its ticks); 0: not claimed.
    mutable std::atomic<std::int64_t> renewalClaimed{0};
  };
  using Ring = std::list<Entry>;  // the clock's order: the hand is at the front

  // Unlinks `it`; the caller destroys what it returns outside the lock.
  Ring EraseLocked(Ring::iterator it);
  // Evicts by the clock rule until the entries fit, never `spared`; the
  // evicted entries are moved to `dropped`.
  void MakeRoomLocked(const Entry* spared, Ring& dropped);

  const std::size_t maxBytes;
  mutable std::shared_mutex lock;
  Ring ring;
  std::unordered_map<std::string_view, Ring::iterator> index;  // views into ring's keys
  std::size_t bytes = 0;
  std::atomic<std::uint64_t> generation{0};  // moved by FlushAll, under the lock
  // Held by FlushAll throughout, so that generations end one at a time;
  // listeners run under it but outside the entries' lock.
  std::mutex listenersLock;
  std::vector<GenerationEndListener> listeners;
};

// A new, empty cache of at most maxBytes.
std::shared_ptr<cache> New(std::size_t maxBytes);

// A new, empty cache sized by CACHE_MAX_MB (mebibytes; 0: keeps nothing).
std::shared_ptr<interfaces::ICache> Init(const interfaces::IEnv& env);

}  // namespace cache
