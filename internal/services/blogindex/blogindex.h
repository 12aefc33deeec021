#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "internal/interfaces/blog_index.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/clock.h"
#include "internal/interfaces/repository.h"
#include "lib/flight/flight.h"

namespace blogindex {

// blogIndex builds the blog index from the stores with four reads: the used
// tags, the newest published articles, every published article's heading
// and every link of a published article, all four of what is published by
// the clock's time when the build begins (scheduled articles join at the
// generation that begins at their time). A publish time among the newest
// that does not parse fails the build, as it fails the pages that show them.
class blogIndex final : public interfaces::IBlogIndex {
 public:
  blogIndex(std::shared_ptr<const interfaces::IArticleRepository> articles,
            std::shared_ptr<const interfaces::ITagRepository> tags,
            std::shared_ptr<const interfaces::ICache> cache, std::shared_ptr<const interfaces::IClock> clock,
            std::int64_t newestCount)
      : articles(std::move(articles)),
        tags(std::move(tags)),
        cache(std::move(cache)),
        clock(std::move(clock)),
        newestCount(newestCount) {}

  error::Expected<std::shared_ptr<const interfaces::BlogIndex>> Get(const context::Context& ctx) override;
  std::shared_ptr<const interfaces::BlogIndex> Peek() const override;

 private:
  error::Expected<interfaces::BlogIndex> Build(const context::Context& ctx) const;

  const std::shared_ptr<const interfaces::IArticleRepository> articles;
  const std::shared_ptr<const interfaces::ITagRepository> tags;
  const std::shared_ptr<const interfaces::ICache> cache;
  const std::shared_ptr<const interfaces::IClock> clock;
  const std::int64_t newestCount;
  flight::Memo<interfaces::BlogIndex> memo;
};

// The index over the stores, emptied with `cache`, keeping `newestCount`
// newest articles published by `clock`'s time.
std::shared_ptr<interfaces::IBlogIndex> Init(std::shared_ptr<const interfaces::IArticleRepository> articles,
                                             std::shared_ptr<const interfaces::ITagRepository> tags,
                                             std::shared_ptr<const interfaces::ICache> cache,
                                             std::shared_ptr<const interfaces::IClock> clock,
                                             std::int64_t newestCount);

}  // namespace blogindex
