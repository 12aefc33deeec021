#include "internal/mapper/tag.h"
#include "internal/interfaces/cache.h"
#include "internal/interfaces/repository.h"
#include "internal/models/tag_form.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/audit.h"
#include "internal/services/handler/admin/flash.h"
#include "internal/services/handler/admin/form_check.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/render.h"
#include "lib/http/ctx.h"

namespace admin {
namespace {

constexpr std::string_view kClashMessage = "Тег с данным URL уже существует";
constexpr std::string_view kListPath = "/admin/tag";

// Decodes and validates a posted tag form, then checks that no other tag has
// its slug (a failed lookup counts as no clash). `own_id` is the tag being
// edited, which may keep its slug; 0 when adding.
error::Expected<std::map<std::string, std::string>> CheckPostedTag(const interfaces::IApp& app, http::Ctx& c,
                                                                   models::TagForm& form,
                                                                   const FormCheck& check,
                                                                   std::optional<std::int64_t> own_id) {
  if (auto decoded = c.BodyParser(form); !decoded) return std::unexpected(decoded.error());
  std::map<std::string, std::string> errors = check.Errors(form);
  if (auto same_slug = app.GetTagRepository().GetByURL(c.Context(), form.URL);
      same_slug && same_slug->ID != own_id) {
    errors["TagForm.URL"] = kClashMessage;
  }
  return errors;
}

// After a successful write: every cached page may show the old tags.
error::Expected<void> FlushAndReturnToList(const interfaces::IApp& app, http::Ctx& c, Flash done) {
  app.GetCacheService().FlushAll();
  SetFlash(c, done);
  return c.Redirect(kListPath);
}

// The id the store gave a tag just added under `slug`, for the audit line.
std::optional<std::int64_t> AddedTagID(const interfaces::IApp& app, http::Ctx& c, const std::string& slug) {
  auto stored = app.GetTagRepository().GetByURL(c.Context(), slug);
  if (!stored) return std::nullopt;
  return stored->ID;
}

tmpl::Map EditPage(models::TagForm form, std::map<std::string, std::string> errors, std::string_view title) {
  return {{"form", std::move(form)}, {"errors", std::move(errors)}, {"section", "tag"}, {"title", title}};
}

}  // namespace

http::Handler TagHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    auto tags = app.GetTagRepository().GetAll(c.Context());
    if (!tags) return std::unexpected(tags.error());
    return handler::Render(
        c, "admin/tag",
        {{"tags", mapper::ConvertTagModelsToDTO(*tags)}, {"section", "tag"}, {"flash", TakeFlash(c)}},
        "admin/_layout");
  };
}

http::Handler AddTagHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    models::TagForm form;
    auto check = FormCheck::New();
    if (!check) return std::unexpected(check.error());
    std::map<std::string, std::string> errors;

    if (c.Method() == "POST") {
      auto checked = CheckPostedTag(app, c, form, *check, std::nullopt);
      if (!checked) return std::unexpected(checked.error());
      errors = std::move(*checked);
      if (errors.empty()) {
        auto added = app.GetTagRepository().Add(c.Context(), mapper::ConvertTagFormToModel(form));
        Audit(c, "tag add", added ? AddedTagID(app, c, form.URL) : std::nullopt, form.URL, added);
        if (!added) return std::unexpected(added.error());
        return FlushAndReturnToList(app, c, Flash::TagAdded);
      }
    }
    return handler::Render(c, "admin/tag_edit",
                           EditPage(std::move(form), std::move(errors), "Добавление тега"), "admin/_layout");
  };
}

http::Handler EditTagHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    auto check = FormCheck::New();
    if (!check) return std::unexpected(check.error());
    std::map<std::string, std::string> errors;

    auto id = c.ParamsInt("id");
    if (!id) return std::unexpected(id.error());
    auto stored = app.GetTagRepository().GetByID(c.Context(), *id);
    if (!stored) return std::unexpected(handler::NotFoundIfNoRows(stored.error()));
    models::TagForm form{.ID = *id, .Tag = stored->Tag, .URL = stored->URL};

    if (c.Method() == "POST") {
      auto checked = CheckPostedTag(app, c, form, *check, *id);
      if (!checked) return std::unexpected(checked.error());
      errors = std::move(*checked);
      if (errors.empty()) {
        auto updated = app.GetTagRepository().Update(c.Context(), mapper::ConvertTagFormToModel(form));
        Audit(c, "tag edit", *id, form.URL, updated);
        if (!updated) return std::unexpected(updated.error());
        return FlushAndReturnToList(app, c, Flash::TagSaved);
      }
    }
    return handler::Render(c, "admin/tag_edit",
                           EditPage(std::move(form), std::move(errors), "Редактирование тега"),
                           "admin/_layout");
  };
}

http::Handler DeleteTagHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    auto id = c.ParamsInt("id");
    if (!id) return std::unexpected(id.error());
    auto stored = app.GetTagRepository().GetByID(c.Context(), *id);
    if (!stored) return std::unexpected(handler::NotFoundIfNoRows(stored.error()));
    auto used = app.GetTagRepository().IsUsed(c.Context(), *id);
    if (!used) return std::unexpected(used.error());

    if (c.Method() == "POST") {
      auto deleted = app.GetTagRepository().Delete(c.Context(), *id);
      Audit(c, "tag delete", *id, stored->URL, deleted);
      if (!deleted) return std::unexpected(deleted.error());
      return FlushAndReturnToList(app, c, Flash::TagRemoved);
    }
    return handler::Render(c, "admin/tag_delete", {{"tag", stored->Tag}, {"used", *used}, {"section", "tag"}},
                           "admin/_layout");
  };
}

}  // namespace admin
