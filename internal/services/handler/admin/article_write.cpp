// The pages that write articles: new, save and remove. Each write is one
// store transaction; a successful one empties the page cache, logs its audit
// line and redirects with a flash message. Invalid input shows the form
// again with its messages and stores nothing.
#include <string>

#include "internal/interfaces/repository.h"
#include "internal/mapper/article_form.h"
#include "internal/models/article_form.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/article_form_page.h"
#include "internal/services/handler/admin/audit.h"
#include "internal/services/handler/admin/flash.h"
#include "internal/services/handler/admin/write_done.h"
#include "internal/services/handler/not_found.h"
#include "internal/services/handler/render.h"
#include "lib/http/ctx.h"
#include "lib/text/percent.h"

namespace admin {
namespace {

std::string EditPath(std::int64_t id) { return "/admin/article/edit/" + std::to_string(id); }

// Marks a URL that another article has, or whose escaped form (what links
// to the article use, and an address names first) another article has; the
// lookup's own failure counts as no clash here (the store checks the URL
// itself again when it writes).
void CheckURLClash(const interfaces::IApp& app, http::Ctx& c, const models::ArticleForm& form,
                   std::map<std::string, std::string>& errors) {
  const auto taken = [&](std::string_view url) {
    auto same = app.GetArticleRepository().GetByURL(c.Context(), url);
    return same && same->ID != form.ID;
  };
  const std::string escaped = text::EscapePathSegment(form.URL);
  if (taken(form.URL) || (escaped != form.URL && taken(escaped))) {
    errors[std::string(models::ArticleForm::kURLErrorKey)] = std::string(kArticleURLClash);
  }
}

// A write refused for its URL is a message on the page; a save of an
// article removed meanwhile is the not-found page; any other failure fails
// the request.
error::Expected<bool> URLTaken(const error::Expected<void>& written) {
  if (written) return false;
  if (written.error().Is(interfaces::ErrArticleURLTaken)) return true;
  return std::unexpected(handler::NotFoundIfNoRows(written.error()));
}

error::Expected<void> OutcomeOf(const error::Expected<std::int64_t>& written) {
  ERROR_TRY(written);
  return {};
}

error::Expected<void> RenderForm(http::Ctx& c, const interfaces::IApp& app, models::ArticleForm form,
                                 std::map<std::string, std::string> errors,
                                 const std::vector<models::Tag>& allTags, bool isNew, bool published) {
  return handler::Render(c, app.GetViews(), "admin/article_edit",
                         ArticleFormData(std::move(form), std::move(errors), allTags, isNew, published),
                         "admin/_layout");
}

}  // namespace

http::Handler NewArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(FormCheck check, FormCheck::New());
    ERROR_TRY_ASSIGN(std::vector<models::Tag> allTags, app.GetTagRepository().GetAll(c.Context()));
    models::ArticleForm form;
    form.PublishTime = Today();
    std::map<std::string, std::string> errors;

    if (c.MethodKind() == http::Method::kPost) {
      ERROR_TRY(c.BodyParser(form));
      form.ID = 0;
      const std::vector<std::int64_t> tagIDs = PostedTags(c, allTags, form);
      errors = WriteErrors(check, form);
      CheckURLClash(app, c, form, errors);
      if (errors.empty()) {
        auto created = app.GetArticleRepository().Create(
            c.Context(),
            mapper::ConvertArticleFormToModel(form, PublishTimeText(form.PublishTime, TimeOfDayNow())),
            tagIDs);
        const error::Expected<void> outcome = OutcomeOf(created);
        Audit(c, "article create", created ? std::optional<std::int64_t>(*created) : std::nullopt, form.URL,
              outcome);
        ERROR_TRY_ASSIGN(bool taken, URLTaken(outcome));
        if (!taken) return FlushAndRedirect(app, c, Flash::ArticleCreated, EditPath(*created));
        errors[std::string(models::ArticleForm::kURLErrorKey)] = std::string(kArticleURLClash);
      }
    }
    return RenderForm(c, app, std::move(form), std::move(errors), allTags, true, false);
  };
}

http::Handler SaveArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(FormCheck check, FormCheck::New());
    ERROR_TRY_ASSIGN(std::int64_t id, c.ParamsInt("id"));
    ERROR_TRY_ASSIGN(StoredArticleForm read, ReadStoredArticleForm(app, c, id));
    auto& [stored, form, allTags] = read;
    // Only a POST saves; the route shows nothing else.
    if (c.MethodKind() != http::Method::kPost) return c.Redirect(EditPath(id));

    ERROR_TRY(c.BodyParser(form));
    form.ID = id;  // the path names the article, whatever the body says
    const std::vector<std::int64_t> tagIDs = PostedTags(c, allTags, form);
    std::map<std::string, std::string> errors = WriteErrors(check, form);
    CheckURLClash(app, c, form, errors);
    if (errors.empty()) {
      // The form carries only the date: a kept date keeps its stored time.
      const std::string_view storedTime =
          std::string_view(stored.PublishTime).substr(0, 10) == form.PublishTime &&
                  stored.PublishTime.size() >= 19
              ? std::string_view(stored.PublishTime).substr(11, 8)
              : std::string_view("00:00:00");
      auto saved = app.GetArticleRepository().Update(
          c.Context(), mapper::ConvertArticleFormToModel(form, PublishTimeText(form.PublishTime, storedTime)),
          tagIDs);
      Audit(c, "article save", id, form.URL, saved);
      ERROR_TRY_ASSIGN(bool taken, URLTaken(saved));
      if (!taken) return FlushAndRedirect(app, c, Flash::ArticleSaved, EditPath(id));
      errors[std::string(models::ArticleForm::kURLErrorKey)] = std::string(kArticleURLClash);
    }
    return RenderForm(c, app, std::move(form), std::move(errors), allTags, false, stored.IsActive);
  };
}

http::Handler RemoveArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(std::int64_t id, c.ParamsInt("id"));
    ERROR_TRY_ASSIGN(const models::Article stored,
                     handler::NotFoundIfNoRows(app.GetArticleRepository().GetByID(c.Context(), id)));

    if (c.MethodKind() == http::Method::kPost) {
      auto removed = app.GetArticleRepository().Delete(c.Context(), id);
      Audit(c, "article remove", id, stored.URL, removed);
      ERROR_TRY(removed);
      return FlushAndRedirect(app, c, Flash::ArticleRemoved, "/admin");
    }
    return handler::Render(c, app.GetViews(), "admin/article_remove",
                           {{"article", stored.Title},
                            {"id", stored.ID},
                            {"url", stored.URL},
                            {"published", stored.IsActive},
                            {"section", "article"},
                            {"title", "Удаление статьи"}},
                           "admin/_layout");
  };
}

}  // namespace admin
