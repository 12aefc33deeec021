#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "internal/interfaces/cache.h"
#include "internal/services/handler/slug.h"

namespace handler {

// The cache key `prefix` + `slug` (as "article" + "first") in storage of its
// own: inside the object when it is short, so that a kept page is found
// without allocating, on the heap otherwise. It lives as long as the caller
// keeps it, wherever the request runs.
class CacheKey {
 public:
  // How the slug goes into the key: as sent, or in its decoded reading
  // (DecodeSlug), which a slug may not have.
  enum class Reading { kAsSent, kDecoded };

  CacheKey(std::string_view prefix, std::string_view slug, Reading reading = Reading::kAsSent) {
    const std::size_t room = prefix.size() + slug.size();  // decoding never lengthens
    char* out = inline_.data();
    if (room > inline_.size()) {
      heap_.resize(room);
      out = heap_.data();
    }
    data_ = out;
    prefix.copy(out, prefix.size());
    if (reading == Reading::kAsSent) {
      slug.copy(out + prefix.size(), slug.size());
      size_ = room;
      return;
    }
    if (std::optional<std::size_t> decoded = DecodeSlug(slug, {out + prefix.size(), slug.size()})) {
      size_ = prefix.size() + *decoded;
    }
  }
  CacheKey(const CacheKey&) = delete;
  CacheKey& operator=(const CacheKey&) = delete;

  // False only for a decoded reading that the slug does not have.
  bool Exists() const { return size_.has_value(); }
  std::string_view View() const { return {data_, size_.value_or(0)}; }

 private:
  std::array<char, 120> inline_;
  std::string heap_;
  const char* data_ = nullptr;
  std::optional<std::size_t> size_;
};

// The key a page (or feed) addressed by a slug from an address is looked up
// under: `prefix` + the slug as sent; when nothing is kept there and the
// slug's decoded reading has an entry, that reading's key. Pages are kept
// under their stored slug, so a kept page answers the spellings that lead
// to it without any of them making an entry of its own. (Only where both
// readings name stored slugs, which takes a slug with "%" stored before the
// admin refused them, may the decoded one's page answer while the other's
// is not kept under exactly the spelling sent.)
class SlugKey {
 public:
  SlugKey(interfaces::ICache& cache, std::string_view prefix, std::string_view slug) : sent_(prefix, slug) {
    if (slug.find('%') == std::string_view::npos || cache.Find(sent_.View()).value) return;
    decoded_.emplace(prefix, slug, CacheKey::Reading::kDecoded);
    if (!decoded_->Exists() || !cache.Find(decoded_->View()).value) decoded_.reset();
  }
  SlugKey(const SlugKey&) = delete;
  SlugKey& operator=(const SlugKey&) = delete;

  std::string_view View() const { return decoded_ ? decoded_->View() : sent_.View(); }

 private:
  CacheKey sent_;
  std::optional<CacheKey> decoded_;
};

}  // namespace handler
