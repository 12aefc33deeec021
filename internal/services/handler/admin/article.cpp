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
    auto previews = app.GetArticleRepository().GetAllPreview(c.Context());
    if (!previews) return std::unexpected(previews.error());
    auto articles = mapper::ConvertArticlePreviewModelsToDTO(*previews);
    if (!articles) return std::unexpected(articles.error());
    return handler::Render(
        c, "admin/article",
        {{"articles", std::move(*articles)}, {"section", "article"}, {"flash", TakeFlash(c)}},
        "admin/_layout");
  };
}

http::Handler EditArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    auto check = FormCheck::New();
    if (!check) return std::unexpected(check.error());
    std::map<std::string, std::string> errors;

    auto id = c.ParamsInt("id");
    if (!id) return std::unexpected(id.error());
    auto article = app.GetArticleRepository().GetByID(c.Context(), *id);
    if (!article) return std::unexpected(handler::NotFoundIfNoRows(article.error()));
    auto own_tags = app.GetTagRepository().GetByArticleID(c.Context(), *id);
    if (!own_tags) return std::unexpected(own_tags.error());
    auto form = mapper::ConvertArticleModelToForm(*article, *own_tags);
    if (!form) return std::unexpected(form.error());
    auto all_tags = app.GetTagRepository().GetAll(c.Context());
    if (!all_tags) return std::unexpected(all_tags.error());

    const bool posted = c.Method() == "POST";
    if (posted) {
      if (auto decoded = c.BodyParser(*form); !decoded) return std::unexpected(decoded.error());
      errors = check->Errors(*form);
    }
    const bool passed = posted && errors.empty();
    tmpl::Map data = ArticleFormData(std::move(*form), std::move(errors), *all_tags, "Редактирование статьи");
    data["mode"] = "edit";
    data["published"] = article->IsActive;
    data["checked"] = passed;
    data["flash"] = TakeFlash(c);
    return handler::Render(c, "admin/article_edit", std::move(data), "admin/_layout");
  };
}

}  // namespace admin
