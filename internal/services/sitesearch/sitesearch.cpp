/*
 * Keeps a full-text index in step with the public articles and answers queries from it. A watcher
 * thread polls the cache's generation and asks the rebuilder for a build; the rebuilder calls
 * Feed, which pages through the store and writes each article with a packed copy of what a result
 * shows. Find then works from the index alone, without reading the database. The watcher and the
 * build's error callback share the failed flag, which turns a failed build into a later retry.
 */
#include "internal/services/sitesearch/sitesearch.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "internal/helpers/datetime.h"
#include "internal/services/sitesearch/stored_hit.h"
#include "lib/context/context.h"
#include "lib/logger/logger.h"
#include "lib/search/plain_text.h"

namespace sitesearch {
namespace {

// Articles read per query while building: the bodies of one batch are all
// the build holds of the database at a time.
constexpr std::int64_t kBatch = 500;
// Characters of text in a result's snippet.
constexpr std::size_t kSnippetChars = 240;

// How much a word counts in each field.
constexpr unsigned kTitleWeight = 6;
constexpr unsigned kTagWeight = 4;
constexpr unsigned kSummaryWeight = 2;  // the preview and the meta description
constexpr unsigned kTextWeight = 1;

// A NULL column becomes an empty field. The view points into `text`, which must outlive it.
std::string_view Nullable(const mysql::NullString& text) {
  return text.Valid ? std::string_view(text.String) : std::string_view();
}

}  // namespace

siteSearch::siteSearch(std::unique_ptr<search::Index> index,
                       std::shared_ptr<const interfaces::IArticleRepository> articles,
                       std::shared_ptr<const interfaces::ITagRepository> tags,
                       std::shared_ptr<const interfaces::ICache> cache,
                       std::shared_ptr<const interfaces::IClock> clock)
    : index(std::move(index)),
      articles(std::move(articles)),
      tags(std::move(tags)),
      cache(std::move(cache)),
      clock(std::move(clock)) {
  // The plain name `index` is the constructor's parameter here, already moved from, hence
  // this->index. The rebuilder must exist before the watcher starts, as Watch calls it at once.
  rebuilder = std::make_unique<search::Rebuilder>(
      *this->index, [this](search::Writer& writer) { return Feed(writer); },
      [this](const error::Error& e) {
        failed.store(true);
        logger::PrintLimited("search: the index was not rebuilt: " + e.Text());
      });
  watcher = std::jthread([this](std::stop_token stop) { Watch(stop); });
}

// The watcher calls the rebuilder, so it is joined first; the rebuilder's callbacks use this
// object's members, so it goes while they still live.
siteSearch::~siteSearch() {
  watcher.request_stop();
  watcher.join();
  rebuilder.reset();
}

void siteSearch::Watch(std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  // Read before the first request: a move during that build then differs from `seen` and brings
  // another build, where a later read could miss it.
  std::uint64_t seen = cache->Generation();
  rebuilder->Request();
  auto lastTry = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex);
  // Nothing notifies `wake` and the predicate is always false, so a wait ends by timeout or by the
  // stop request. Both give false, hence the second test.
  while (!wake.wait_for(lock, stop, kWatchInterval, [] { return false; }) && !stop.stop_requested()) {
    const std::uint64_t now = cache->Generation();
    const auto clock = std::chrono::steady_clock::now();
    if (now != seen) {
      seen = now;
    } else if (!(failed.load() && clock - lastTry >= kRetryAfterFailure)) {
      // The retry delay runs from the last request, not from the failure: a build that fails after
      // 2 s is asked for again about 3 s later, one that fails after 7 s at the next look.
      continue;
    }
    // Cleared before the request, so that a failure of the new build is not wiped out.
    failed.store(false);
    lastTry = clock;
    rebuilder->Request();
  }
}

error::Expected<void> siteSearch::Feed(search::Writer& writer) const {
  const context::Context ctx = context::Background();
  // One moment for the whole build: an article whose time comes later
  // waits for the generation that ends then.
  const models::PublishedBy now{helpers::LocalDateTime(clock->Now())};
  std::string tagNames;
  for (std::int64_t after = 0;;) {
    ERROR_TRY_ASSIGN(const std::vector<models::Article> batch,
                     articles->GetPublicBatch(ctx, now, after, kBatch));
    if (batch.empty()) return {};
    std::vector<std::int64_t> ids;
    ids.reserve(batch.size());
    for (const models::Article& a : batch) ids.push_back(a.ID);
    ERROR_TRY_ASSIGN(const auto tagsOf, tags->GetByArticleIDs(ctx, ids));
    static const std::vector<models::Tag> kNoTags;
    for (const models::Article& a : batch) {
      const auto found = tagsOf.find(a.ID);
      const std::vector<models::Tag>& articleTags = found == tagsOf.end() ? kNoTags : found->second;
      tagNames.clear();
      // The line break keeps neighbouring tags apart: "C++" and "SQL" give "C++\nSQL\n".
      for (const models::Tag& tag : articleTags) (tagNames += tag.Tag) += '\n';
      const std::string text = search::PlainText(a.Text);
      const std::string stored = PackHit(a, articleTags, text);
      ERROR_TRY(writer.Add({.id = a.ID,
                            .fields = {{.text = a.Title, .weight = kTitleWeight},
                                       {.text = tagNames, .weight = kTagWeight},
                                       {.text = Nullable(a.PreviewText), .weight = kSummaryWeight},
                                       {.text = Nullable(a.MetaDescription), .weight = kSummaryWeight},
                                       {.text = text, .weight = kTextWeight}},
                            .stored = stored}));
    }
    // A short batch is the last one: 1200 articles take reads of 500, 500 and 200. With exactly
    // 1000 the third read comes back empty and ends the loop above. Paging by ID relies on batches
    // in ascending ID order.
    if (static_cast<std::int64_t>(batch.size()) < kBatch) return {};
    after = batch.back().ID;
  }
}

error::Expected<interfaces::SearchResults> siteSearch::Find(std::string_view query, std::size_t offset,
                                                            std::size_t limit) const {
  ERROR_TRY_ASSIGN(search::Results found, index->Search(query, {.offset = offset, .limit = limit}));
  interfaces::SearchResults results;
  results.total = found.total;
  results.exact = found.exact;
  results.suggestion = std::move(found.suggestion);
  results.hits.reserve(found.hits.size());
  std::string text;
  for (const search::Hit& hit : found.hits) {
    std::optional<interfaces::SearchHit> shown = UnpackHit(hit.stored, text);
    // One unreadable hit fails the whole search, so the hits never silently fall short of the
    // total.
    if (!shown) return error::Fail("search: a stored result does not read back");
    shown->ID = hit.id;
    shown->Snippet = found.highlight.Snippet(text, kSnippetChars);
    results.hits.push_back(std::move(*shown));
  }
  return results;
}

bool siteSearch::Ready() const { return index->Ready(); }

// This is the index's own generation, not the cache's, which Watch follows.
std::uint64_t siteSearch::Generation() const { return index->Generation(); }

error::Expected<std::unique_ptr<interfaces::ISearch>> Init(
    const std::filesystem::path& directory, std::shared_ptr<const interfaces::IArticleRepository> articles,
    std::shared_ptr<const interfaces::ITagRepository> tags, std::shared_ptr<const interfaces::ICache> cache,
    std::shared_ptr<const interfaces::IClock> clock) {
  ERROR_TRY_ASSIGN(std::unique_ptr<search::Index> index, search::Index::Open({.directory = directory}));
  return std::make_unique<siteSearch>(std::move(index), std::move(articles), std::move(tags),
                                      std::move(cache), std::move(clock));
}

}  // namespace sitesearch
