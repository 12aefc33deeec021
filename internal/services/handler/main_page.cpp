#include "internal/interfaces/cache.h"
#include "internal/interfaces/repository.h"
#include "internal/mapper/article.h"
#include "internal/services/config/site.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/render.h"

namespace handler {

http::Handler MainPageHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    static constexpr std::string_view kKey = "all-preview-articles";
    interfaces::ICache& cache = app.GetCacheService();
    interfaces::CacheValue data = cache.Get(kKey);
    if (!data) {
      auto previews = app.GetArticleRepository().GetAllPreview(c.Context());
      if (!previews) return std::unexpected(previews.error());
      auto articles = mapper::ConvertArticlePreviewModelsToDTO(*previews);
      if (!articles) return std::unexpected(articles.error());

      auto page = Share({
          {"headTitle", config::SiteTitle},
          {"headDescription", "список статей"},
          {"headKeywords", config::SiteKeywords},
          {"pageTitle", "Список статей"},
          {"articles", std::move(*articles)},
      });
      data = page.data;
      cache.Set(std::string(kKey), std::move(page.data), page.bytes);
    }
    return RenderPage(c, "index", data);
  };
}

}  // namespace handler
