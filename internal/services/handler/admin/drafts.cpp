// The author's reading pages: the list of drafts and the preview of any
// article through the public templates.
#include "internal/interfaces/repository.h"
#include "internal/mapper/article.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/list_page.h"
#include "internal/services/handler/admin/preview_page.h"
#include "internal/services/handler/article_page.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/render.h"
#include "lib/http/ctx.h"

namespace admin {

namespace {

constexpr std::string_view kDraftsPath = "/admin/article/drafts";

// Page `number` of the drafts (all of them without a page size).
error::Expected<void> ShowDrafts(const interfaces::IApp& app, http::Ctx& c, std::int64_t number) {
  const interfaces::IArticleRepository& articles = app.GetArticleRepository();
  const context::Context& ctx = c.Context();
  const ListReads reads{
      .all = [&] { return articles.GetAllHidden(ctx); },
      .count = [&] { return articles.CountHidden(ctx); },
      .page = [&](std::int64_t limit,
                  std::int64_t offset) { return articles.GetHiddenPage(ctx, limit, offset); },
  };
  tmpl::Map data{{"section", "drafts"}};
  ERROR_TRY(AddListPage(app, number, kDraftsPath, reads, data));
  return handler::Render(c, app.GetViews(), "admin/drafts", std::move(data), "admin/_layout");
}

}  // namespace

http::Handler DraftsHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) { return ShowDrafts(app, c, 1); };
}

http::Handler DraftsPageHandler(const interfaces::IApp& app) {
  return ListPageHandler(std::string(kDraftsPath),
                         [&app](http::Ctx& c, std::int64_t n) { return ShowDrafts(app, c, n); });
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
