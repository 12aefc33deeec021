#include <span>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/repository.h"
#include "internal/mapper/article.h"
#include "internal/mapper/tag.h"
#include "internal/services/config/site.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/render.h"
#include "lib/http/status.h"

namespace handler {

http::Handler ArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    const std::string_view slug = c.Params("article");
    const std::string key = "article" + std::string(slug);
    interfaces::ICache& cache = app.GetCacheService();
    interfaces::CacheValue data = cache.Get(key);
    if (!data) {
      auto stored = app.GetArticleRepository().GetByURL(c.Context(), slug);
      if (!stored) return std::unexpected(NotFoundIfNoRows(stored.error()));
      if (!stored->IsActive) return std::unexpected(http::NewError(404));
      auto article = mapper::ConvertArticleModelToDTO(*stored);
      if (!article) return std::unexpected(article.error());

      auto tags = app.GetTagRepository().GetAllUsed(c.Context());
      if (!tags) return std::unexpected(tags.error());
      auto sidebarTags = mapper::ConvertTagModelsToDTO(*tags);

      auto previews = app.GetArticleRepository().GetAllPreview(c.Context());
      if (!previews) return std::unexpected(previews.error());
      std::span<const models::ArticlePreview> newest(*previews);
      if (newest.size() > maxArticlesCount) newest = newest.first(maxArticlesCount);
      auto sidebarArticles = mapper::ConvertArticlePreviewModelsToDTO(newest);
      if (!sidebarArticles) return std::unexpected(sidebarArticles.error());

      std::string pageTitle = "Статья<br>" + article->Title;
      std::string headDescription = article->MetaDescription;
      std::string headKeywords = article->MetaKeywords;
      data = Share({
          {"headTitle", config::SiteTitle},
          {"headDescription", std::move(headDescription)},
          {"headKeywords", std::move(headKeywords)},
          {"pageTitle", std::move(pageTitle)},
          {"article", std::move(*article)},
          {"sidebarArticles", std::move(*sidebarArticles)},
          {"sidebarTags", std::move(sidebarTags)},
      });
      cache.Set(key, data);
    }
    return RenderPage(c, "article", data);
  };
}

}  // namespace handler
