#include "internal/mapper/article.h"
#include "internal/interfaces/repository.h"
#include "internal/mapper/tag.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/form_check.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/render.h"
#include "lib/http/ctx.h"

namespace admin {

http::Handler ArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(auto previews, app.GetArticleRepository().GetAllPreview(c.Context()));
    ERROR_TRY_ASSIGN(auto articles, mapper::ConvertArticlePreviewModelsToDTO(previews));
    return handler::Render(c, "admin/article", {{"articles", std::move(articles)}, {"section", "article"}},
                           "admin/_layout");
  };
}

http::Handler EditArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(const FormCheck check, FormCheck::New());
    std::map<std::string, std::string> errors;

    ERROR_TRY_ASSIGN(const std::int64_t id, c.ParamsInt("id"));
    ERROR_TRY_ASSIGN(auto article,
                     handler::NotFoundIfNoRows(app.GetArticleRepository().GetByID(c.Context(), id)));
    ERROR_TRY_ASSIGN(auto own_tags, app.GetTagRepository().GetByArticleID(c.Context(), id));
    ERROR_TRY_ASSIGN(auto form, mapper::ConvertArticleModelToForm(article, own_tags));
    ERROR_TRY_ASSIGN(auto all_tags, app.GetTagRepository().GetAll(c.Context()));

    if (c.Method() == "POST") {
      ERROR_TRY(c.BodyParser(form));
      errors = check.Errors(form);
    }
    return handler::Render(c, "admin/article_edit",
                           {{"form", std::move(form)},
                            {"errors", std::move(errors)},
                            {"tags", mapper::ConvertTagModelsToDTO(all_tags)},
                            {"section", "article"},
                            {"title", "Редактирование статьи"}},
                           "admin/_layout");
  };
}

}  // namespace admin
