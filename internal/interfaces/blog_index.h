#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "internal/dto/article.h"
#include "internal/dto/tag.h"
#include "internal/models/article.h"
#include "lib/context/context.h"
#include "lib/error/error.h"

namespace interfaces {

// What pages show of the blog as a whole, read from the stores once per
// generation of the page cache and shared by every page built in it, so
// that no page reads more than its own rows. Never changed once made.
struct BlogIndex {
  // The newest published articles, newest first, as many as a sidebar shows.
  std::vector<dto::ArticlePreviewDTO> newest;
  // The tags linked to at least one published article, in the tag store's order.
  std::vector<dto::TagDTO> usedTags;
  // Every published article, newest first by publish time and then by id:
  // the order of the article pages, and of previous and next.
  std::vector<models::ArticleHeading> published;
  // Where each published article stands in `published`, by id.
  std::unordered_map<std::int64_t, std::size_t> positionOf;
  // Where each tag of usedTags stands in it, by id.
  std::unordered_map<std::int64_t, std::size_t> usedTagAt;
  // The links of published articles, read once: each article's tag ids
  // (each once, by name and then id, as an article page lists them) and
  // each used tag's articles (their positions in `published`, ascending, so
  // newest first, each once). An article without tags, or a tag without
  // published articles, has no key.
  std::unordered_map<std::int64_t, std::vector<std::int64_t>> tagIDsOf;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> articlesOf;

  // The number of published articles that carry the tag.
  std::size_t ArticleCount(std::int64_t tagID) const {
    auto found = articlesOf.find(tagID);
    return found == articlesOf.end() ? 0 : found->second.size();
  }

  // The tags of a published article in the index, as its page lists them;
  // none for an article the index does not hold (hidden, or published
  // after the index was read), whose tags only the store knows.
  std::optional<std::vector<dto::TagDTO>> TagsOf(std::int64_t articleID) const {
    if (!positionOf.contains(articleID)) return std::nullopt;
    std::vector<dto::TagDTO> tags;
    auto linked = tagIDsOf.find(articleID);
    if (linked == tagIDsOf.end()) return tags;
    for (std::int64_t id : linked->second) {
      auto at = usedTagAt.find(id);
      if (at == usedTagAt.end()) return std::nullopt;  // a tag added while the index was read
      tags.push_back(usedTags[at->second]);
    }
    return tags;
  }
};

// IBlogIndex hands out the blog index of the page cache's current
// generation (ICache::Generation): FlushAll makes the next Get read it
// afresh. However many requests ask at the same moment, one of them builds
// it and the others wait for that build and share its result; a failed build
// fails each of them with its error and keeps nothing, so the next request
// tries again. Safe to call from many requests at once.
class IBlogIndex {
 public:
  virtual ~IBlogIndex() = default;
  // The index, built with the caller's context when the current generation has none yet.
  virtual error::Expected<std::shared_ptr<const BlogIndex>> Get(const context::Context& ctx) = 0;
  // The index when one of the current generation is built, else null; never reads or waits.
  virtual std::shared_ptr<const BlogIndex> Peek() const = 0;
};

}  // namespace interfaces
