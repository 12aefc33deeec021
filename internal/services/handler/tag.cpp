#include "internal/interfaces/cache.h"
#include "internal/interfaces/repository.h"
#include "internal/mapper/article.h"
#include "internal/services/config/site.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/render.h"

namespace handler {

http::Handler TagHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    const std::string_view slug = c.Params("tag");
    interfaces::ICache& cache = app.GetCacheService();
    interfaces::CacheValue data = cache.Get("tag" + std::string(slug));
    if (data) return RenderPage(c, "tag", data);

    auto tag = app.GetTagRepository().GetByURL(c.Context(), slug);
    if (!tag) return std::unexpected(NotFoundIfNoRows(tag.error()));
    // Kept under the slug as stored, like the article page: one entry for
    // every spelling the database's case-insensitive match accepts.
    const std::string key = "tag" + tag->URL;
    if (tag->URL != slug) {
      data = cache.Get(key);
      if (data) return RenderPage(c, "tag", data);
    }
    auto previews = app.GetArticleRepository().GetPreviewByTagID(c.Context(), tag->ID);
    if (!previews) return std::unexpected(previews.error());
    auto articles = mapper::ConvertArticlePreviewModelsToDTO(*previews);
    if (!articles) return std::unexpected(articles.error());

    auto page = Share({
        {"headTitle", config::SiteTitle},
        {"headDescription", "статьи с тегом " + tag->Tag},
        {"headKeywords", "программирование, статьи, блог, " + tag->Tag},
        {"pageTitle", "Тег<br>" + tag->Tag},
        {"articles", std::move(*articles)},
    });
    data = page.data;
    cache.Set(key, std::move(page.data), page.bytes);
    return RenderPage(c, "tag", data);
  };
}

}  // namespace handler
