/*
 * Serves the sitemap and the robots text, each through two handlers over the cache service: the
 * kept one only passes a key and a type to SendKeptText, the other also gives ServeCachedText a
 * function that builds the text. Both handlers of a pair must name the same key, or they would
 * address different entries. All four capture the app by reference, so it must outlive them.
 */
#include <ctime>
#include <optional>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/repository.h"
#include "internal/services/feed/sitemap.h"
#include "internal/services/handler/cached_text.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/publish_time.h"

namespace handler {
namespace {

constexpr std::string_view kSitemapKey = "sitemap";
constexpr std::string_view kSitemapType = "application/xml; charset=utf-8";
constexpr std::string_view kRobotsKey = "robots";
constexpr std::string_view kRobotsType = "text/plain; charset=utf-8";

}  // namespace

http::KeptHandler KeptSitemap(const interfaces::IApp& app) {
  return
      [&app](http::KeptCtx& c) { return SendKeptText(c, app.GetCacheService(), kSitemapKey, kSitemapType); };
}

http::KeptHandler KeptRobots(const interfaces::IApp& app) {
  return [&app](http::KeptCtx& c) { return SendKeptText(c, app.GetCacheService(), kRobotsKey, kRobotsType); };
}

http::Handler SitemapHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    return ServeCachedText(
        c, app.GetCacheService(), kSitemapKey, kSitemapType, [&]() -> error::Expected<TextAnswer> {
          // One value bounds both queries, so articles and tags are chosen as of the same moment.
          const models::PublishedBy now = PublishedNow(app);
          ERROR_TRY_ASSIGN(auto published, app.GetArticleRepository().GetAllPreview(c.Context(), now));
          ERROR_TRY_ASSIGN(auto usedTags, app.GetTagRepository().GetAllUsed(c.Context(), now));
          ERROR_TRY_ASSIGN(std::string body, feed::BuildSitemap(app.GetSiteAddress(), published, usedTags));
          std::optional<std::time_t> changed;
          // The change time comes from the first article alone, so it depends on the order
          // GetAllPreview returns; without articles it stays unset, and a time that fails to parse
          // fails the whole answer.
          if (!published.empty()) {
            ERROR_TRY_ASSIGN(changed, PublishSeconds(published.front().PublishTime));
          }
          return TextAnswer{std::move(body), changed};
        });
  };
}

http::Handler RobotsHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    return ServeCachedText(c, app.GetCacheService(), kRobotsKey, kRobotsType,
                           [&]() -> error::Expected<TextAnswer> {
                             return TextAnswer{feed::BuildRobots(app.GetSiteAddress()), std::nullopt};
                           });
  };
}

}  // namespace handler
