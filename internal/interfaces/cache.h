#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tmpl {
class Value;  // the cache only hands values on, so it needs no more of the template engine
}  // namespace tmpl

namespace interfaces {

// A cached value: the render data of one page as a shared, read-only handle.
// Whoever stores a value must not change it afterwards; readers get the same
// object, never a copy.
using CacheValue = std::shared_ptr<const tmpl::Value>;

// ICache is the in-memory page cache shared by all requests. Keys compare as
// exact bytes. The cache holds at most a fixed number of bytes (as estimated
// by those who store), dropping the least recently used entries to make room;
// FlushAll removes everything.
class ICache {
 public:
  virtual ~ICache() = default;
  // Forgets every entry.
  virtual void FlushAll() = 0;
  // The value under key, or null when nothing is stored there. A hit makes
  // the entry the most recently used.
  virtual CacheValue Get(std::string_view key) = 0;
  // Stores value under key, replacing what was there. valueBytes is the
  // caller's estimate of the memory the value holds (whatever it will keep
  // with the entry); the cache adds the key and its own bookkeeping. An
  // entry larger than the whole cache is not kept.
  virtual void Set(std::string key, CacheValue value, std::size_t valueBytes) = 0;
};

}  // namespace interfaces
