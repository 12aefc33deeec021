#include "internal/mapper/article.h"
#include "internal/interfaces/repository.h"
#include "internal/mapper/tag.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/article_form_page.h"
#include "internal/services/handler/admin/flash.h"
#include "internal/services/handler/admin/form_check.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/render.h"
#include "lib/http/ctx.h"

namespace admin {

http::Handler ArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(auto previews, app.GetArticleRepository().GetAllPreview(c.Context()));
    ERROR_TRY_ASSIGN(auto articles, mapper::ConvertArticlePreviewModelsToDTO(previews));
    return handler::Render(
        c, "admin/article",
        {{"articles", std::move(articles)}, {"section", "article"}, {"flash", TakeFlash(c)}},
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

    const bool posted = c.MethodKind() == http::Method::kPost;
    if (posted) {
      ERROR_TRY(c.BodyParser(form));
      errors = check.Errors(form);
    }
    const bool passed = posted && errors.empty();
    tmpl::Map data = ArticleFormData(std::move(form), std::move(errors), all_tags, "Редактирование статьи");
    data["mode"] = "edit";
    data["published"] = article.IsActive;
    data["checked"] = passed;
    data["flash"] = TakeFlash(c);
    return handler::Render(c, "admin/article_edit", std::move(data), "admin/_layout");
  };
}

}  // namespace admin
