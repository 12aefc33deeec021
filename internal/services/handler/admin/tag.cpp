/*
 * Lists, adds, edits and deletes tags in the admin area. The add, edit and delete handlers serve
 * both the page and its post: a request other than POST renders the page, and a valid POST writes
 * through the tag repository, leaves an audit line and redirects to the list with a flash code,
 * which the list page then takes and shows. Adding and editing share CheckPostedTag and EditPage,
 * so a post with errors renders the form again with its messages. A failed write is audited before
 * its error is returned.
 */
#include "internal/mapper/tag.h"
#include "internal/interfaces/repository.h"
#include "internal/models/tag_form.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/audit.h"
#include "internal/services/handler/admin/flash.h"
#include "internal/services/handler/admin/form_check.h"
#include "internal/services/handler/admin/write_done.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/render.h"
#include "lib/http/ctx.h"
#include "lib/text/percent.h"

namespace admin {
namespace {

constexpr std::string_view kClashMessage = "Тег с данным URL уже существует";
constexpr std::string_view kListPath = "/admin/tag";

// Decodes and validates a posted tag form, then checks that no other tag has
// its slug, nor the escaped form its links use, which an address names
// first (a failed lookup counts as no clash). `ownID` is the tag being
// edited, which may keep its slug; 0 when adding.
error::Expected<std::map<std::string, std::string>> CheckPostedTag(const interfaces::IApp& app, http::Ctx& c,
                                                                   models::TagForm& form,
                                                                   const FormCheck& check,
                                                                   std::optional<std::int64_t> ownID) {
  ERROR_TRY(c.BodyParser(form));
  std::map<std::string, std::string> errors = check.Errors(form);
  const auto taken = [&](std::string_view slug) {
    auto sameSlug = app.GetTagRepository().GetByURL(c.Context(), slug);
    // An empty `ownID` is unequal to every id, so when adding, any tag found is a clash. When
    // editing tag 5, finding tag 5 itself is not, but finding tag 7 is.
    return sameSlug && sameSlug->ID != ownID;
  };
  const std::string escaped = text::EscapePathSegment(form.URL);
  // The second lookup runs only when escaping changes the slug: "news" needs one query, while "a
  // b" is also looked up as "a%20b".
  if (taken(form.URL) || (escaped != form.URL && taken(escaped))) {
    // Replaces any message the validator left under this key, so the field shows one message.
    errors[std::string(models::TagForm::kURLErrorKey)] = kClashMessage;
  }
  return errors;
}

// The id the store gave a tag just added under `slug`, for the audit line.
std::optional<std::int64_t> AddedTagID(const interfaces::IApp& app, http::Ctx& c, const std::string& slug) {
  auto stored = app.GetTagRepository().GetByURL(c.Context(), slug);
  // The tag is already stored at this point, so a failed lookup costs the audit line its id and
  // does not fail the request.
  if (!stored) return std::nullopt;
  return stored->ID;
}

// Data for the form page of both adding and editing. It takes the form as posted, so a rejected
// post shows the author's own input again.
tmpl::Map EditPage(models::TagForm form, std::map<std::string, std::string> errors, std::string_view title) {
  return {{"form", std::move(form)}, {"errors", std::move(errors)}, {"section", "tag"}, {"title", title}};
}

}  // namespace

http::Handler TagHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(auto tags, app.GetTagRepository().GetAll(c.Context()));
    return handler::Render(
        c, app.GetViews(), "admin/tag",
        {{"tags", mapper::ConvertTagModelsToDTO(tags)}, {"section", "tag"}, {"flash", TakeFlash(c)}},
        "admin/_layout");
  };
}

http::Handler AddTagHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    models::TagForm form;
    ERROR_TRY_ASSIGN(const FormCheck check, FormCheck::New());
    // Stays empty on a GET, so the form opens without messages.
    std::map<std::string, std::string> errors;

    if (c.MethodKind() == http::Method::kPost) {
      ERROR_TRY_ASSIGN(errors, CheckPostedTag(app, c, form, check, std::nullopt));
      if (errors.empty()) {
        auto added = app.GetTagRepository().Add(c.Context(), mapper::ConvertTagFormToModel(form));
        Audit(c, "tag add", added ? AddedTagID(app, c, form.URL) : std::nullopt, form.URL, added);
        // Comes after Audit, which still needs the result that is moved from here.
        ERROR_TRY(std::move(added));
        return FlushAndRedirect(app, c, Flash::TagAdded, kListPath);
      }
    }
    return handler::Render(c, app.GetViews(), "admin/tag_edit",
                           EditPage(std::move(form), std::move(errors), "Добавление тега"), "admin/_layout");
  };
}

http::Handler EditTagHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(const FormCheck check, FormCheck::New());
    std::map<std::string, std::string> errors;

    ERROR_TRY_ASSIGN(const std::int64_t id, c.ParamsInt("id"));
    ERROR_TRY_ASSIGN(auto stored, handler::NotFoundIfNoRows(app.GetTagRepository().GetByID(c.Context(), id)));
    // Filled from the store so that a GET shows the current values; a post is decoded over them.
    models::TagForm form{.ID = id, .Tag = stored.Tag, .URL = stored.URL};

    if (c.MethodKind() == http::Method::kPost) {
      // Passing the tag's own id lets it be saved with its slug unchanged.
      ERROR_TRY_ASSIGN(errors, CheckPostedTag(app, c, form, check, id));
      if (errors.empty()) {
        auto updated = app.GetTagRepository().Update(c.Context(), mapper::ConvertTagFormToModel(form));
        Audit(c, "tag edit", id, form.URL, updated);
        ERROR_TRY(std::move(updated));
        return FlushAndRedirect(app, c, Flash::TagSaved, kListPath);
      }
    }
    return handler::Render(c, app.GetViews(), "admin/tag_edit",
                           EditPage(std::move(form), std::move(errors), "Редактирование тега"),
                           "admin/_layout");
  };
}

// The deletion happens only on a POST, so opening the address just shows the confirmation page,
// which is told whether the tag is used. An unknown id answers not found either way.
http::Handler DeleteTagHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(const std::int64_t id, c.ParamsInt("id"));
    ERROR_TRY_ASSIGN(auto stored, handler::NotFoundIfNoRows(app.GetTagRepository().GetByID(c.Context(), id)));
    ERROR_TRY_ASSIGN(const bool used, app.GetTagRepository().IsUsed(c.Context(), id));

    if (c.MethodKind() == http::Method::kPost) {
      auto deleted = app.GetTagRepository().Delete(c.Context(), id);
      // The slug was read before the deletion, so the audit line can still name the tag.
      Audit(c, "tag delete", id, stored.URL, deleted);
      ERROR_TRY(std::move(deleted));
      return FlushAndRedirect(app, c, Flash::TagRemoved, kListPath);
    }
    return handler::Render(c, app.GetViews(), "admin/tag_delete",
                           {{"tag", stored.Tag}, {"used", used}, {"section", "tag"}}, "admin/_layout");
  };
}

}  // namespace admin
