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
    interfaces::ICache& cache = app.GetCacheService();
    interfaces::CacheValue data = cache.Get("article" + std::string(slug));
    if (data) return RenderPage(c, "article", data);

    auto stored = app.GetArticleRepository().GetByURL(c.Context(), slug);
    if (!stored) return std::unexpected(NotFoundIfNoRows(stored.error()));
    // The database matches slugs regardless of letter case, so the page is
    // kept under the slug as stored: every spelling shares one entry, and
    // spellings from outside cannot grow the cache.
    const std::string key = "article" + stored->URL;
    if (stored->URL != slug) {
      data = cache.Get(key);
      if (data) return RenderPage(c, "article", data);
    }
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
    auto page = Share({
        {"headTitle", config::SiteTitle},
        {"headDescription", std::move(headDescription)},
        {"headKeywords", std::move(headKeywords)},
        {"pageTitle", std::move(pageTitle)},
        {"article", std::move(*article)},
        {"sidebarArticles", std::move(*sidebarArticles)},
        {"sidebarTags", std::move(sidebarTags)},
    });
    data = page.data;
    cache.Set(key, std::move(page.data), page.bytes);
    return RenderPage(c, "article", data);
  };
}

}  // namespace handler
