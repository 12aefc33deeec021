#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "internal/interfaces/blog_index.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/repository.h"
#include "lib/flight/flight.h"

namespace blogindex {

// blogIndex builds the blog index from the stores with four reads: the used
// tags, the newest published articles, every published article's heading
// and every link of a published article. A publish time among the newest
// that does not parse fails the build, as it fails the pages that show them.
class blogIndex final : public interfaces::IBlogIndex {
 public:
  blogIndex(std::shared_ptr<const interfaces::IArticleRepository> articles,
            std::shared_ptr<const interfaces::ITagRepository> tags,
            std::shared_ptr<const interfaces::ICache> cache, std::int64_t newestCount)
      : articles(std::move(articles)),
        tags(std::move(tags)),
        cache(std::move(cache)),
        newestCount(newestCount) {}

  error::Expected<std::shared_ptr<const interfaces::BlogIndex>> Get(const context::Context& ctx) override;
  std::shared_ptr<const interfaces::BlogIndex> Peek() const override;

 private:
  error::Expected<interfaces::BlogIndex> Build(const context::Context& ctx) const;

  const std::shared_ptr<const interfaces::IArticleRepository> articles;
  const std::shared_ptr<const interfaces::ITagRepository> tags;
  const std::shared_ptr<const interfaces::ICache> cache;
  const std::int64_t newestCount;
  flight::Memo<interfaces::BlogIndex> memo;
};

// The index over the stores, emptied with `cache`, keeping `newestCount`
// newest articles.
std::shared_ptr<interfaces::IBlogIndex> Init(std::shared_ptr<const interfaces::IArticleRepository> articles,
                                             std::shared_ptr<const interfaces::ITagRepository> tags,
                                             std::shared_ptr<const interfaces::ICache> cache,
                                             std::int64_t newestCount);

}  // namespace blogindex
