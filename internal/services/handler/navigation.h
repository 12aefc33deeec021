#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "internal/dto/tag.h"
#include "internal/interfaces/blog_index.h"
#include "internal/models/article.h"

namespace handler {

// The ways from one page to others, taken from the blog index alone, so
// that what it leaves out (hidden articles) is never offered.

// How many related articles an article page offers.
inline constexpr std::size_t kMaxRelatedArticles = 3;

// A used tag with the number of published articles that carry it.
struct TagUse {
  dto::TagDTO tag;
  std::size_t articles = 0;
};

// Every used tag, most used first; tags used alike by name, then by id.
std::vector<TagUse> TagsByUse(const interfaces::BlogIndex& index);

// The articles published just before and just after one, by publish time
// and then by id; null at either end, and both for an article the index
// does not hold.
struct Neighbours {
  const models::ArticleHeading* previous = nullptr;
  const models::ArticleHeading* next = nullptr;
};
Neighbours NeighboursOf(const interfaces::BlogIndex& index, std::int64_t articleID);

// Up to `most` other published articles that share a tag with the article:
// those sharing the most tags first, the newest first among them. None for
// an article the index does not hold.
std::vector<const models::ArticleHeading*> RelatedTo(const interfaces::BlogIndex& index,
                                                     std::int64_t articleID, std::size_t most);

}  // namespace handler
