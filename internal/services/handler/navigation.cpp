/*
 * Works out from the blog index which tags and articles a page can link to. The functions that
 * start from one article find its position in `published` and step through or compare positions
 * instead of dates. The headings they return are pointers into the index, so it must outlive them
 * and stay unchanged meanwhile.
 */
#include "internal/services/handler/navigation.h"

#include <algorithm>
#include <unordered_map>

namespace handler {

std::vector<TagUse> TagsByUse(const interfaces::BlogIndex& index) {
  std::vector<TagUse> uses;
  uses.reserve(index.usedTags.size());
  for (const dto::TagDTO& tag : index.usedTags) {
    // A tag whose last article was hidden while the index was read has none.
    if (const std::size_t articles = index.ArticleCount(tag.ID); articles > 0)
      uses.push_back(TagUse{tag, articles});
  }
  // std::sort does not keep the order of equal elements, so the id settles ties of count and name
  // and the list comes out the same each time.
  std::sort(uses.begin(), uses.end(), [](const TagUse& a, const TagUse& b) {
    if (a.articles != b.articles) return a.articles > b.articles;
    if (a.tag.Tag != b.tag.Tag) return a.tag.Tag < b.tag.Tag;
    return a.tag.ID < b.tag.ID;
  });
  return uses;
}

Neighbours NeighboursOf(const interfaces::BlogIndex& index, std::int64_t articleID) {
  auto found = index.positionOf.find(articleID);
  if (found == index.positionOf.end()) return {};
  // `published` is newest first: the one published before stands after it.
  const std::size_t at = found->second;
  Neighbours around;
  if (at + 1 < index.published.size()) around.previous = &index.published[at + 1];
  // Positions are unsigned, so `at - 1` must not be reached for the newest article, at 0.
  if (at > 0) around.next = &index.published[at - 1];
  return around;
}

std::vector<const models::ArticleHeading*> RelatedTo(const interfaces::BlogIndex& index,
                                                     std::int64_t articleID, std::size_t most) {
  auto own = index.positionOf.find(articleID);
  auto tags = index.tagIDsOf.find(articleID);
  if (own == index.positionOf.end() || tags == index.tagIDsOf.end()) return {};
  // Shared tags by position in `published`; a smaller position is newer.
  std::unordered_map<std::size_t, std::size_t> shared;
  // For the article at position 2 with one tag at {0, 2, 5} and another at {2, 5, 7}, the counts
  // are 0:1, 5:2, 7:1, which rank as 5, 0, 7.
  for (std::int64_t tagID : tags->second) {
    auto articles = index.articlesOf.find(tagID);
    if (articles == index.articlesOf.end()) continue;
    for (std::size_t at : articles->second)
      if (at != own->second) ++shared[at];
  }
  std::vector<std::pair<std::size_t, std::size_t>> ranked(shared.begin(), shared.end());
  // Fewer matches than `most` would otherwise put the partial_sort bound past the end.
  const std::size_t kept = std::min(most, ranked.size());
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(kept), ranked.end(),
                    [](const auto& a, const auto& b) {
                      if (a.second != b.second) return a.second > b.second;
                      return a.first < b.first;
                    });
  std::vector<const models::ArticleHeading*> related;
  related.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) related.push_back(&index.published[ranked[i].first]);
  return related;
}

}  // namespace handler
