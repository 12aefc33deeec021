/*
 * Serves the admin's article list and the edit form. Both list routes end in ShowArticleList,
 * which hands its reads to the shared paging code as callbacks and collects the scheduled articles
 * while they run. The edit handler loads the stored article, lays a POST over it, checks the
 * result and renders the same form either way, without writing the article. The returned handlers
 * hold `app` by reference, so it must outlive them.
 */
#include <map>

#include "internal/helpers/datetime.h"
#include "internal/interfaces/repository.h"
#include "internal/mapper/article.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/article_form_page.h"
#include "internal/services/handler/admin/flash.h"
#include "internal/services/handler/admin/form_check.h"
#include "internal/services/handler/admin/list_page.h"
#include "internal/services/handler/publish_time.h"
#include "internal/services/handler/render.h"
#include "lib/http/ctx.h"

namespace admin {

namespace {

// When a scheduled article comes out, for people: "5 января 2027, 10:00";
// the stored text itself if it does not parse.
std::string ScheduledTime(std::string_view publishTime) {
  auto time = helpers::ParseDateTime(publishTime);
  if (!time) return std::string(publishTime);
  return helpers::FormatDateStr(*time) + ", " + helpers::FormatTimeOfDay(*time);
}

// Page `number` of the published articles (the whole list without a page
// size), scheduled ones too: those are marked in "scheduled", by id, with
// the time they come out.
error::Expected<void> ShowArticleList(const interfaces::IApp& app, http::Ctx& c, std::int64_t number) {
  const interfaces::IArticleRepository& articles = app.GetArticleRepository();
  const context::Context& ctx = c.Context();
  const models::PublishedBy now = handler::PublishedNow(app);
  std::map<std::int64_t, std::string> scheduled;
  // Wraps a read without changing its result: a failure passes through untouched, and a success
  // only adds its not yet visible articles to the map.
  const auto markScheduled = [&](error::Expected<std::vector<models::ArticlePreview>> previews) {
    if (previews) {
      for (const models::ArticlePreview& preview : *previews) {
        if (!now.Shows(preview.PublishTime)) scheduled[preview.ID] = ScheduledTime(preview.PublishTime);
      }
    }
    return previews;
  };
  // The reads and the count use this bound, which takes in future articles, while `now` serves
  // only to tell which of them are still waiting. Count and pages must share one bound, or the
  // page numbers would not match the rows.
  const models::PublishedBy every = models::PublishedBy::Ever();
  const ListReads reads{
      .all = [&] { return markScheduled(articles.GetAllPreview(ctx, every)); },
      .count = [&] { return articles.CountPublished(ctx, every); },
      .page =
          [&](std::int64_t limit, std::int64_t offset) {
            return markScheduled(articles.GetPreviewPage(ctx, every, limit, offset));
          },
  };
  tmpl::Map data{{"section", "article"}, {"flash", TakeFlash(c)}};
  ERROR_TRY(AddListPage(app, number, "/admin", reads, data));
  // Moved only after AddListPage, because the callbacks passed to it fill this map by reference;
  // taken earlier, it would be empty.
  data["scheduled"] = std::move(scheduled);
  return handler::Render(c, app.GetViews(), "admin/article", std::move(data), "admin/_layout");
}

}  // namespace

http::Handler ArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) { return ShowArticleList(app, c, 1); };
}

http::Handler ArticleListPageHandler(const interfaces::IApp& app) {
  return ListPageHandler("/admin",
                         [&app](http::Ctx& c, std::int64_t n) { return ShowArticleList(app, c, n); });
}

http::Handler EditArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(const FormCheck check, FormCheck::New());
    ERROR_TRY_ASSIGN(const std::int64_t id, c.ParamsInt("id"));
    ERROR_TRY_ASSIGN(StoredArticleForm read, ReadStoredArticleForm(app, c, id));
    std::map<std::string, std::string> errors;

    EditorState editor;
    editor.format = read.format;
    // Lets the form show the stored time of day for a bare date: "2025-03-04" with "2025-03-04
    // 10:30:00" stored is shown as "2025-03-04T10:30".
    editor.storedPublishTime = read.stored.PublishTime;
    const bool posted = c.MethodKind() == http::Method::kPost;
    if (posted) {
      ERROR_TRY(c.BodyParser(read.form));
      errors = check.Errors(read.form);
      // The check keeps the editor's own choices for the page it shows again.
      const PostedEditor fields = PostedEditorFields(c, read.format);
      // A missing or unknown posted format leaves the stored one in place.
      editor.format = fields.format;
      editor.session = fields.session;
      editor.unsaved = true;  // a check stores nothing
    }
    // Empty on a plain view, and also after a POST whose session was not 32 lower-case hex digits,
    // since PostedEditorFields blanks such a value.
    if (editor.session.empty()) editor.session = NewSession();
    ERROR_TRY_ASSIGN(editor.revisions, app.GetRevisionRepository().GetByArticleID(c.Context(), id));
    // Worked out before the next statement moves `errors` away; a moved-from map could look empty
    // and report a failed check as passed.
    const bool passed = posted && errors.empty();
    tmpl::Map data = ArticleFormData(std::move(read.form), std::move(errors), read.allTags, false,
                                     read.stored.IsActive, editor);
    data["checked"] = passed;
    data["flash"] = TakeFlash(c);
    return handler::Render(c, app.GetViews(), "admin/article_edit", std::move(data), "admin/_layout");
  };
}

}  // namespace admin
