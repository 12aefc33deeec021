/*
 * Serves the Atom feeds of the whole site and of one tag, each in a kept part and a build part.
 * The kept part answers from the cache; when it finds nothing, the handler reads the articles and
 * has AtomAnswer turn them into a document inside ServeCachedText, which keeps the result. Both
 * parts of a feed have to agree on the key, or the kept part would miss what the handler stored.
 * The handlers hold `app` by reference, so it must outlive them.
 */
#include <ctime>
#include <optional>
#include <span>
#include <vector>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/repository.h"
#include "internal/services/feed/atom.h"
#include "internal/services/handler/cache_key.h"
#include "internal/services/handler/cached_text.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/publish_time.h"
#include "internal/services/handler/slug.h"

namespace handler {
namespace {

constexpr std::string_view kAtomType = "application/atom+xml; charset=utf-8";
constexpr std::string_view kSiteFeedKey = "feed";
// CacheKey puts nothing between prefix and slug: a tag stored as "go" is kept under "feed-taggo".
// The site's key is shorter than this prefix, so no slug can collide with it.
constexpr std::string_view kTagFeedKeyPrefix = "feed-tag";

// The feed document of `articles` (newest first) with its last change; the
// entries' tags are read with one query.
error::Expected<TextAnswer> AtomAnswer(const interfaces::IApp& app, http::Ctx& c, const feed::Feed& about,
                                       const std::vector<models::Article>& articles) {
  std::vector<std::int64_t> ids;
  ids.reserve(articles.size());
  for (const models::Article& a : articles) ids.push_back(a.ID);
  ERROR_TRY_ASSIGN(auto tagsOf, app.GetTagRepository().GetByArticleIDs(c.Context(), ids));
  std::vector<feed::Entry> entries;
  entries.reserve(articles.size());
  for (const models::Article& a : articles) {
    feed::Entry& entry = entries.emplace_back(feed::EntryFromArticle(a));
    // The tags are moved out of the map, so each article should occur once in the list.
    if (auto tags = tagsOf.find(a.ID); tags != tagsOf.end()) entry.Tags = std::move(tags->second);
  }
  ERROR_TRY_ASSIGN(std::string body, feed::BuildAtom(app.GetSiteAddress(), about, entries));
  std::optional<std::time_t> changed;
  // front() needs an article to look at. With none, `changed` stays empty and the answer goes out
  // without Last-Modified.
  if (!articles.empty()) {
    ERROR_TRY_ASSIGN(changed, PublishSeconds(articles.front().PublishTime));
  }
  return TextAnswer{std::move(body), changed};
}

}  // namespace

http::KeptHandler KeptSiteFeed(const interfaces::IApp& app) {
  return [&app](http::KeptCtx& c) { return SendKeptText(c, app.GetCacheService(), kSiteFeedKey, kAtomType); };
}

http::KeptHandler KeptTagFeed(const interfaces::IApp& app) {
  return [&app](http::KeptCtx& c) {
    interfaces::ICache& cache = app.GetCacheService();
    return SendKeptText(c, cache, SlugKey(cache, kTagFeedKeyPrefix, c.Params("tag")).View(), kAtomType);
  };
}

http::Handler SiteFeedHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    return ServeCachedText(
        c, app.GetCacheService(), kSiteFeedKey, kAtomType, [&]() -> error::Expected<TextAnswer> {
          ERROR_TRY_ASSIGN(auto articles,
                           app.GetArticleRepository().GetNewest(c.Context(), feed::kMaxEntries));
          return AtomAnswer(app, c, feed::SiteFeed(), articles);
        });
  };
}

http::Handler TagFeedHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    const std::string_view slug = c.Params("tag");
    interfaces::ICache& cache = app.GetCacheService();
    // Tried before the tag is read, so a kept feed costs no query. A spelling such as "Go" for a
    // tag stored as "go" misses here even when the feed is kept; ServeCachedText then finds it
    // under the stored slug.
    if (SendKeptText(c, cache, SlugKey(cache, kTagFeedKeyPrefix, slug).View(), kAtomType) ==
        http::Kept::kAnswered)
      return {};
    // An error returns before anything is stored, so a slug that leads to no tag leaves no cache
    // entry.
    ERROR_TRY_ASSIGN(auto tag, NotFoundIfNoRows(ReadBySlug(slug, [&](std::string_view read) {
                       return app.GetTagRepository().GetByURL(c.Context(), read);
                     })));
    // Kept under the slug as stored, as the tag page is.
    return ServeCachedText(c, cache, CacheKey(kTagFeedKeyPrefix, tag.URL).View(), kAtomType,
                           [&]() -> error::Expected<TextAnswer> {
                             ERROR_TRY_ASSIGN(auto articles, app.GetArticleRepository().GetNewestByTagID(
                                                                 c.Context(), tag.ID, feed::kMaxEntries));
                             return AtomAnswer(app, c, feed::TagFeed(tag), articles);
                           });
  };
}

}  // namespace handler
