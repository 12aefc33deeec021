#include "internal/services/blogindex/blogindex.h"

#include <algorithm>
#include <utility>

#include "internal/helpers/datetime.h"
#include "internal/mapper/article.h"
#include "internal/mapper/tag.h"

namespace blogindex {
namespace {

// Sorted and each once.
template <class T>
void Distinct(std::vector<T>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

}  // namespace

error::Expected<std::shared_ptr<const interfaces::BlogIndex>> blogIndex::Get(const context::Context& ctx) {
  // Read before the build: a flush while it runs leaves its result to this
  // generation's callers, and the next generation builds its own.
  return memo.Get(cache->Generation(), [&] { return Build(ctx); });
}

std::shared_ptr<const interfaces::BlogIndex> blogIndex::Peek() const {
  return memo.Peek(cache->Generation());
}

error::Expected<interfaces::BlogIndex> blogIndex::Build(const context::Context& ctx) const {
  interfaces::BlogIndex built;
  // One moment for the four reads, so that they agree on what is out.
  const models::PublishedBy by{helpers::LocalDateTime(clock->Now())};
  ERROR_TRY_ASSIGN(auto used, tags->GetAllUsed(ctx, by));
  built.usedTags = mapper::ConvertTagModelsToDTO(used);
  ERROR_TRY_ASSIGN(auto newest, articles->GetPreviewPage(ctx, by, newestCount, 0));
  ERROR_TRY_ASSIGN(built.newest, mapper::ConvertArticlePreviewModelsToDTO(newest));
  ERROR_TRY_ASSIGN(built.published, articles->GetPublishedHeadings(ctx, by));
  ERROR_TRY_ASSIGN(auto links, tags->GetPublishedLinks(ctx, by));

  built.positionOf.reserve(built.published.size());
  for (std::size_t at = 0; at < built.published.size(); ++at)
    built.positionOf.emplace(built.published[at].ID, at);
  for (std::size_t at = 0; at < built.usedTags.size(); ++at)
    built.usedTagAt.emplace(built.usedTags[at].ID, at);
  for (const models::TagLink& link : links) {
    auto position = built.positionOf.find(link.ArticleID);
    // An article published after the headings were read waits for the next generation.
    if (position == built.positionOf.end()) continue;
    std::vector<std::int64_t>& tagIDs = built.tagIDsOf[link.ArticleID];
    // In the store's order, where a link stored twice comes twice in a row.
    if (tagIDs.empty() || tagIDs.back() != link.TagID) tagIDs.push_back(link.TagID);
    built.articlesOf[link.TagID].push_back(position->second);
  }
  for (auto& [id, positions] : built.articlesOf) Distinct(positions);
  return built;
}

std::shared_ptr<interfaces::IBlogIndex> Init(std::shared_ptr<const interfaces::IArticleRepository> articles,
                                             std::shared_ptr<const interfaces::ITagRepository> tags,
                                             std::shared_ptr<const interfaces::ICache> cache,
                                             std::shared_ptr<const interfaces::IClock> clock,
                                             std::int64_t newestCount) {
  return std::make_shared<blogIndex>(std::move(articles), std::move(tags), std::move(cache), std::move(clock),
                                     newestCount);
}

}  // namespace blogindex
