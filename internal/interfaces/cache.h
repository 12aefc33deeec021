#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lib/http/shared_body.h"

namespace tmpl {
class Value;  // the cache only hands values on, so it needs no more of the template engine
}  // namespace tmpl

namespace interfaces {

// A cached value: the render data of one page as a shared, read-only handle.
// Whoever stores a value must not change it afterwards; readers get the same
// object, never a copy.
using CacheValue = std::shared_ptr<const tmpl::Value>;

// A page rendered from a cached value and kept beside it, so that later
// requests send these bytes without rendering again. Never changed once
// shared: a new form (a gzip copy, a later expiry) is a new KeptPage.
struct KeptPage {
  using Clock = std::chrono::steady_clock;

  http::SharedBodyHandle body;
  std::string etag;             // a strong tag made from body
  http::SharedBodyHandle gzip;  // body in gzip form; null until first asked for
  std::string gzipETag;
  Clock::time_point expires = Clock::time_point::max();  // max: good until the entry goes

  bool FreshAt(Clock::time_point now) const { return now < expires; }
  // The memory the page holds, as charged to its entry.
  std::size_t Bytes() const {
    return sizeof(KeptPage) + (body ? body->Size() : 0) + (gzip ? gzip->Size() : 0) + etag.size() +
           gzipETag.size();
  }
};
using KeptPageHandle = std::shared_ptr<const KeptPage>;

// What a lookup finds: the cached value and the page kept beside it (null
// when none is kept yet). Both null on a miss.
struct CacheHit {
  CacheValue value;
  KeptPageHandle page;
};

// ICache is the in-memory page cache shared by all requests. Keys compare as
// exact bytes. The cache holds at most a fixed number of bytes (as estimated
// by those who store), dropping entries not used lately to make room;
// FlushAll removes everything. Lookups (Get, Find) may run on the
// connections' I/O threads: they never wait for a render or a store.
class ICache {
 public:
  virtual ~ICache() = default;
  // Forgets every entry: the end of a generation.
  virtual void FlushAll() = 0;
  // The number of FlushAll calls so far: what is derived from the pages'
  // sources and kept outside the cache (the blog index) belongs to one
  // generation and is stale once this moves on.
  virtual std::uint64_t Generation() const = 0;

  // The one place where the end of a generation is told, whoever ends it
  // (a write, the cache check, a scheduled article's time): every FlushAll
  // calls each listener, in the order they were added, on the flushing
  // thread, just before the entries go and Generation() moves on to
  // `next`. Whatever is read from the stores from that call on belongs to
  // the next generation, so a listener that keeps something derived from
  // them (a search index) renews it then. Listeners must return quickly
  // (post longer work elsewhere) and must not call FlushAll. Added at
  // start-up, before requests come; never removed.
  using GenerationEndListener = std::function<void(std::uint64_t next)>;
  virtual void OnGenerationEnd(GenerationEndListener listener) = 0;
  // The value under key, or null when nothing is stored there. A hit marks
  // the entry as used, so that it outlasts entries nobody asked for.
  virtual CacheValue Get(std::string_view key) = 0;
  // Stores value under key, replacing what was there. valueBytes is the
  // caller's estimate of the memory the value holds (whatever it will keep
  // with the entry); the cache adds the key and its own bookkeeping. An
  // entry larger than the whole cache is not kept.
  virtual void Set(std::string key, CacheValue value, std::size_t valueBytes) = 0;

  // Get, with the page kept beside the value.
  virtual CacheHit Find(std::string_view key) = 0;
  // Keeps `page` beside the entry under key, charged at page->Bytes() on
  // top of the value, when the entry still holds `value` and the page
  // `expected` (null: none): a page made from an entry that was replaced or
  // dropped meanwhile, or one that lost a race, is not kept. Returns whether
  // it was kept. A page that would not fit within the cache is not kept.
  virtual bool Keep(std::string_view key, const CacheValue& value, const KeptPageHandle& expected,
                    KeptPageHandle page) = 0;

  // Whether the caller is the one to renew `page`, kept under key: true
  // once for a page, when the entry still holds it; again only after
  // kRenewalGiveUp without a new page (a renewal that never came).
  virtual bool ClaimRenewal(std::string_view key, const KeptPageHandle& page) = 0;
  static constexpr std::chrono::seconds kRenewalGiveUp{10};
};

}  // namespace interfaces
