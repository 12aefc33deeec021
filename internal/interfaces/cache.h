#pragma once

#include <any>
#include <memory>
#include <string>
#include <string_view>

namespace interfaces {

// A cached value: a shared, read-only handle. Whoever stores a value must not
// change it afterwards; readers get the same object, never a copy.
using CacheValue = std::shared_ptr<const std::any>;

// ICache is the in-memory page cache shared by all requests. Keys compare as
// exact bytes; there is no expiry and no bound; only FlushAll removes entries.
class ICache {
 public:
  virtual ~ICache() = default;
  // Forgets every entry.
  virtual void FlushAll() = 0;
  // The value under key, or null when nothing is stored there.
  virtual CacheValue Get(std::string_view key) const = 0;
  // Stores value under key, replacing what was there.
  virtual void Set(std::string key, CacheValue value) = 0;
};

}  // namespace interfaces
