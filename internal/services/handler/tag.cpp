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
    const std::string key = "tag" + std::string(slug);
    interfaces::ICache& cache = app.GetCacheService();
    interfaces::CacheValue data = cache.Get(key);
    if (!data) {
      auto tag = app.GetTagRepository().GetByURL(c.Context(), slug);
      if (!tag) return std::unexpected(NotFoundIfNoRows(tag.error()));
      auto previews = app.GetArticleRepository().GetPreviewByTagID(c.Context(), tag->ID);
      if (!previews) return std::unexpected(previews.error());
      auto articles = mapper::ConvertArticlePreviewModelsToDTO(*previews);
      if (!articles) return std::unexpected(articles.error());

      data = Share({
          {"headTitle", config::SiteTitle},
          {"headDescription", "статьи с тегом " + tag->Tag},
          {"headKeywords", "программирование, статьи, блог, " + tag->Tag},
          {"pageTitle", "Тег<br>" + tag->Tag},
          {"articles", std::move(*articles)},
      });
      cache.Set(key, data);
    }
    return RenderPage(c, "tag", data);
  };
}

}  // namespace handler
