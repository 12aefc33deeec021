/*
 * Holds entries in a list that owns them and finds them through a hash map of views into their
 * keys, with a running byte total held against the budget. Set stores a value, Find hands it out
 * and marks it used, and Keep later attaches a page to that same value, ClaimRenewal choosing who
 * renews the page. Methods ending in Locked need the exclusive lock already held.
 */
#include "internal/services/cache/cache.h"

#include <chrono>
#include <limits>
#include <utility>

#include "internal/services/env/settings.h"

namespace cache {

cache::Ring cache::EraseLocked(Ring::iterator it) {
  index.erase(it->key);
  bytes -= it->bytes;
  Ring gone;
  // Splicing moves the node itself, so the entry is neither copied nor destroyed while the lock is
  // held.
  gone.splice(gone.end(), ring, it);
  return gone;
}

// With a budget of 1000 and entries A (used), B and the spared C of 400 each, A loses its bit and
// goes to the back, B is evicted, and the loop ends at 800 bytes with C before A.
void cache::MakeRoomLocked(const Entry* spared, Ring& dropped) {
  // Every pass of the hand clears bits or evicts, and the spared entry
  // alone always fits, so this ends.
  while (bytes > maxBytes && !ring.empty()) {
    const Ring::iterator front = ring.begin();
    if (&*front == spared && ring.size() == 1) return;
    if (&*front == spared || front->used.exchange(false, std::memory_order_relaxed)) {
      ring.splice(ring.end(), ring, front);  // a second chance
      continue;
    }
    dropped.splice(dropped.end(), EraseLocked(front));
  }
}

void cache::FlushAll() {
  // Flushes from several threads end one generation at a time, so each
  // listener hears every `next` once and in order.
  std::lock_guard ending(listenersLock);
  // Listeners run before the counter moves, so one that calls Generation() still gets the ending
  // generation. A listener must not call FlushAll or OnGenerationEnd, as this thread already holds
  // listenersLock.
  const std::uint64_t next = generation.load(std::memory_order_acquire) + 1;
  for (const GenerationEndListener& listener : listeners) listener(next);
  Ring old;
  {
    std::unique_lock guard(lock);
    index.clear();
    old.swap(ring);
    bytes = 0;
    generation.fetch_add(1, std::memory_order_release);
  }
  // The old entries are released here, outside the lock.
}

std::uint64_t cache::Generation() const { return generation.load(std::memory_order_acquire); }

void cache::OnGenerationEnd(GenerationEndListener listener) {
  std::lock_guard guard(listenersLock);
  listeners.push_back(std::move(listener));
}

interfaces::CacheValue cache::Get(std::string_view key) { return Find(key).value; }

interfaces::CacheHit cache::Find(std::string_view key) {
  std::shared_lock guard(lock);
  auto it = index.find(key);
  if (it == index.end()) return {};
  const Entry& entry = *it->second;
  // Read before written, so that hits on a hot entry share its cache line.
  if (!entry.used.load(std::memory_order_relaxed)) entry.used.store(true, std::memory_order_relaxed);
  // The handles are copied while the reader lock is still held, before a writer can drop the
  // entry.
  return interfaces::CacheHit{entry.value, entry.page};
}

bool cache::Keep(std::string_view key, const interfaces::CacheValue& value,
                 const interfaces::KeptPageHandle& expected, interfaces::KeptPageHandle page) {
  if (!page) return false;
  const std::size_t pageBytes = page->Bytes();
  Ring dropped;                         // released after the lock
  interfaces::KeptPageHandle replaced;  // likewise
  std::unique_lock guard(lock);
  auto found = index.find(key);
  if (found == index.end()) return false;
  Entry& entry = *found->second;
  // The page was built from `value` to replace `expected`; if either has changed since, another
  // writer came first and this page is refused.
  if (entry.value != value || entry.page != expected) return false;
  const std::size_t without = entry.bytes - entry.pageBytes;
  // Compared by subtraction, so that no sum can overflow: with a budget of 1000, a page of 400
  // beside 700 other bytes is refused, as 700 exceeds 600.
  if (pageBytes > maxBytes || without > maxBytes - pageBytes) return false;
  replaced = std::move(entry.page);
  bytes = bytes - entry.bytes + without + pageBytes;
  entry.page = std::move(page);
  // A new page starts unclaimed, so its own renewal can be claimed at once.
  entry.renewalClaimed.store(0, std::memory_order_relaxed);
  entry.pageBytes = pageBytes;
  entry.bytes = without + pageBytes;
  MakeRoomLocked(&entry, dropped);
  return true;
}

bool cache::ClaimRenewal(std::string_view key, const interfaces::KeptPageHandle& page) {
  using Clock = std::chrono::steady_clock;
  std::shared_lock guard(lock);
  auto it = index.find(key);
  if (it == index.end() || !page || it->second->page != page) return false;
  const std::int64_t now = Clock::now().time_since_epoch().count();
  // A claim lapses after this time, so a renewal that never reaches Keep does not block later
  // ones.
  const std::int64_t giveUp = std::chrono::duration_cast<Clock::duration>(kRenewalGiveUp).count();
  std::int64_t claimed = it->second->renewalClaimed.load(std::memory_order_relaxed);
  // Among concurrent claimers of one page, the exchange picks one.
  return (claimed == 0 || now - claimed >= giveUp) &&
         it->second->renewalClaimed.compare_exchange_strong(claimed, now, std::memory_order_relaxed);
}

void cache::Set(std::string key, interfaces::CacheValue value, std::size_t valueBytes) {
  const std::size_t size = key.size() + valueBytes + kEntryOverhead;
  const bool fits = size >= valueBytes && size <= maxBytes;  // also rejects an overflowed sum
  Ring dropped;                                              // released after the lock
  std::unique_lock guard(lock);
  // The old entry goes even when the new value does not fit, so a replaced value is not served
  // again.
  if (auto it = index.find(key); it != index.end()) dropped = EraseLocked(it->second);
  if (!fits) return;
  ring.emplace_back(std::move(key), std::move(value), size);
  // The view must be of the key inside the list node, since the parameter has been moved from;
  // nodes keep their address when spliced, so view and iterator stay valid until the entry is
  // erased.
  index.emplace(ring.back().key, std::prev(ring.end()));
  bytes += size;
  MakeRoomLocked(&ring.back(), dropped);
}

std::size_t cache::Count() const {
  std::shared_lock guard(lock);
  return ring.size();
}

std::size_t cache::Bytes() const {
  std::shared_lock guard(lock);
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
