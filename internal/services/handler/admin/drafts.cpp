// The author's reading pages: the list of drafts and the preview of any
// article through the public templates.
#include "internal/interfaces/repository.h"
#include "internal/mapper/article.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/preview_page.h"
#include "internal/services/handler/article_page.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/render.h"
#include "lib/http/ctx.h"

namespace admin {

http::Handler DraftsHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(std::vector<models::ArticlePreview> drafts,
                     app.GetArticleRepository().GetAllHidden(c.Context()));
    ERROR_TRY_ASSIGN(auto articles, mapper::ConvertArticlePreviewModelsToDTO(drafts));
    return handler::Render(c, app.GetViews(), "admin/drafts",
                           {{"articles", std::move(articles)}, {"section", "drafts"}}, "admin/_layout");
  };
}

// The public article page's data, for hidden articles too, and never
// cached.
http::Handler PreviewArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(std::int64_t id, c.ParamsInt("id"));
    ERROR_TRY_ASSIGN(const models::Article stored,
                     handler::NotFoundIfNoRows(app.GetArticleRepository().GetByID(c.Context(), id)));
    ERROR_TRY_ASSIGN(tmpl::Map data, handler::ArticlePageData(app, c, stored));
    return RenderPreview(c, app, std::move(data), "/admin/article/edit/" + std::to_string(id),
                         stored.IsActive ? "как на сайте" : "черновик, читатели его не видят");
  };
}

}  // namespace admin
