#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/clock.h"
#include "internal/interfaces/repository.h"
#include "internal/interfaces/search.h"
#include "lib/error/error.h"
#include "lib/search/index.h"
#include "lib/search/rebuilder.h"

namespace sitesearch {

// siteSearch indexes the public articles (published, their publish time
// come by the server's clock) with their titles, tags, previews, meta
// descriptions and texts, weighted in that order. A watcher thread
// follows the page cache's generation: every move (an admin write, the
// cache check seeing another instance's change, a scheduled time) asks for
// a rebuild, so the index is never more than one rebuild behind the pages.
// The first build is asked for when it is made; a failed build is tried
// again every few seconds until one succeeds.
class siteSearch final : public interfaces::ISearch {
 public:
  siteSearch(std::unique_ptr<search::Index> index,
             std::shared_ptr<const interfaces::IArticleRepository> articles,
             std::shared_ptr<const interfaces::ITagRepository> tags,
             std::shared_ptr<const interfaces::ICache> cache,
             std::shared_ptr<const interfaces::IClock> clock);
  ~siteSearch() override;

  error::Expected<interfaces::SearchResults> Find(std::string_view query, std::size_t offset,
                                                  std::size_t limit) const override;
  bool Ready() const override;
  std::uint64_t Generation() const override;

  // How often the watcher looks at the cache's generation, and how long it
  // waits before trying a failed build again.
  static constexpr std::chrono::milliseconds kWatchInterval{200};
  static constexpr std::chrono::seconds kRetryAfterFailure{5};

 private:
  error::Expected<void> Feed(search::Writer& writer) const;
  void Watch(std::stop_token stop);

  const std::unique_ptr<search::Index> index;
  const std::shared_ptr<const interfaces::IArticleRepository> articles;
  const std::shared_ptr<const interfaces::ITagRepository> tags;
  const std::shared_ptr<const interfaces::ICache> cache;
  const std::shared_ptr<const interfaces::IClock> clock;
  std::atomic<bool> failed{false};
  // Destroyed in reverse: the watcher stops first, then the rebuilds.
  std::unique_ptr<search::Rebuilder> rebuilder;
  std::jthread watcher;
};

// The search over the stores, its index in `directory` (empty: a private
// temporary directory), rebuilt with every generation of `cache`, holding
// what is published by `clock`'s time at each rebuild. Fails
// when the index cannot be opened there.
error::Expected<std::unique_ptr<interfaces::ISearch>> Init(
    const std::filesystem::path& directory, std::shared_ptr<const interfaces::IArticleRepository> articles,
    std::shared_ptr<const interfaces::ITagRepository> tags, std::shared_ptr<const interfaces::ICache> cache,
    std::shared_ptr<const interfaces::IClock> clock);

}  // namespace sitesearch
