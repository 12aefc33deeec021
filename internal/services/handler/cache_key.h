#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace handler {

// The cache key `prefix` + `slug` (as "article" + "first") in storage of its
// own: inside the object when it is short, so that a kept page is found
// without allocating, on the heap otherwise. It lives as long as the caller
// keeps it, wherever the request runs.
class CacheKey {
 public:
  CacheKey(std::string_view prefix, std::string_view slug) {
    size_ = prefix.size() + slug.size();
    char* out = inline_.data();
    if (size_ > inline_.size()) {
      heap_.resize(size_);
      out = heap_.data();
    }
    prefix.copy(out, prefix.size());
    slug.copy(out + prefix.size(), slug.size());
  }
  CacheKey(const CacheKey&) = delete;
  CacheKey& operator=(const CacheKey&) = delete;

  std::string_view View() const { return {size_ > inline_.size() ? heap_.data() : inline_.data(), size_}; }

 private:
  std::array<char, 120> inline_;
  std::string heap_;
  std::size_t size_;
};

}  // namespace handler
