// The author's reading pages: the list of drafts and the preview of any
// article through the public templates.
#include <span>

#include "internal/interfaces/repository.h"
#include "internal/mapper/article.h"
#include "internal/mapper/tag.h"
#include "internal/services/config/site.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/handler.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/render.h"
#include "lib/http/ctx.h"

namespace admin {

http::Handler DraftsHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(std::vector<models::ArticlePreview> drafts,
                     app.GetArticleRepository().GetAllHidden(c.Context()));
    ERROR_TRY_ASSIGN(auto articles, mapper::ConvertArticlePreviewModelsToDTO(drafts));
    return handler::Render(c, "admin/drafts", {{"articles", std::move(articles)}, {"section", "drafts"}},
                           "admin/_layout");
  };
}

// Built like the public article page, but for hidden articles too and never
// cached: a cached preview would outlive the draft it shows.
http::Handler PreviewArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(std::int64_t id, c.ParamsInt("id"));
    ERROR_TRY_ASSIGN(const models::Article stored,
                     handler::NotFoundIfNoRows(app.GetArticleRepository().GetByID(c.Context(), id)));
    ERROR_TRY_ASSIGN(auto article, mapper::ConvertArticleModelToDTO(stored));
    ERROR_TRY_ASSIGN(std::vector<models::Tag> tags, app.GetTagRepository().GetAllUsed(c.Context()));
    ERROR_TRY_ASSIGN(std::vector<models::ArticlePreview> previews,
                     app.GetArticleRepository().GetAllPreview(c.Context()));
    std::span<const models::ArticlePreview> newest(previews);
    if (newest.size() > handler::maxArticlesCount) newest = newest.first(handler::maxArticlesCount);
    ERROR_TRY_ASSIGN(auto sidebar_articles, mapper::ConvertArticlePreviewModelsToDTO(newest));

    std::string page_title = "Статья<br>" + article.Title;
    std::string head_description = article.MetaDescription;
    std::string head_keywords = article.MetaKeywords;
    c.Set("Cache-Control", "no-store");
    c.Set("X-Robots-Tag", "noindex");
    return handler::Render(c, "article",
                           {{"headTitle", config::SiteTitle},
                            {"headDescription", std::move(head_description)},
                            {"headKeywords", std::move(head_keywords)},
                            {"pageTitle", std::move(page_title)},
                            {"article", std::move(article)},
                            {"sidebarArticles", std::move(sidebar_articles)},
                            {"sidebarTags", mapper::ConvertTagModelsToDTO(tags)}},
                           "_layout");
  };
}

}  // namespace admin
