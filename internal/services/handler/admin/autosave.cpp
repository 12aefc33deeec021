// The editor's autosave: the form as it stands, kept as a revision only.
// It writes no article row and no tag link, so it publishes nothing, leaves
// the page cache and the cache check of other instances alone, and is no
// admin write for the audit log.
#include "internal/helpers/datetime.h"
#include "internal/interfaces/repository.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/article_body.h"
#include "internal/services/handler/admin/editor_post.h"
#include "lib/http/ctx.h"
#include "lib/text/trim.h"
#include "lib/validate/utf8.h"

namespace admin {
namespace {

// Answers the script with a short text it shows as it is.
error::Expected<void> Answer(http::Ctx& c, int status, std::string text) {
  c.Status(status);
  c.SetHeader("Cache-Control", "no-store");
  return c.Send(std::move(text));
}

bool AllTextsAreUTF8(const models::ArticleForm& f) {
  for (const std::string* text : {&f.Title, &f.Image, &f.URL, &f.Text, &f.PreviewText, &f.MetaKeywords,
                                  &f.MetaDescription, &f.PublishTime}) {
    if (!validate::IsWellFormedUTF8(*text)) return false;
  }
  return true;
}

}  // namespace

http::Handler AutosaveArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(EditorPost post, ReadEditorPost(app, c));
    const models::ArticleForm& form = post.form;
    if (post.editor.session.empty()) return Answer(c, http::status::kBadRequest, "Нет сеанса правки");
    // A new article is kept once it has a title, which names it in the list.
    if (!post.stored && text::TrimSpace(form.Title).empty()) {
      return Answer(c, http::status::kUnprocessableEntity,
                    "Черновик сохранится, когда у статьи будет заголовок");
    }
    if (!AllTextsAreUTF8(form)) {
      return Answer(c, http::status::kUnprocessableEntity, "В полях формы есть недопустимые символы");
    }
    auto body = RenderBody(post.editor.format, form.Text);
    if (!body) {
      std::optional<std::string> message = BodyMessage(body.error());
      if (!message) return std::unexpected(body.error());
      return Answer(c, http::status::kUnprocessableEntity, std::move(*message));
    }

    models::Revision revision;
    if (post.stored) revision.ArticleID = post.stored->ID;
    revision.Kind = models::RevisionKind::Autosave;
    revision.Session = post.editor.session;
    revision.SavedAt = helpers::LocalTimeNow();
    revision.Title = form.Title;
    revision.URL = form.URL;
    revision.Image = {form.Image, !form.Image.empty()};
    revision.PreviewText = {form.PreviewText, !form.PreviewText.empty()};
    revision.MetaKeywords = {form.MetaKeywords, !form.MetaKeywords.empty()};
    revision.MetaDescription = {form.MetaDescription, !form.MetaDescription.empty()};
    revision.Text = std::move(body->html);
    revision.TextMarkdown = std::move(body->markdown);
    revision.IsActive = form.IsActive;
    revision.PublishTime = form.PublishTime;
    revision.Tags = post.tagIDs;
    auto kept = app.GetRevisionRepository().Autosave(c.Context(), revision);
    if (!kept && kept.error().Is(interfaces::ErrSessionTaken)) {
      return Answer(c, http::status::kConflict, "Этот сеанс правки принадлежит другой статье");
    }
    ERROR_TRY(kept);
    return Answer(c, http::status::kOk, "Черновик сохранён в " + revision.SavedAt.substr(11, 5));
  };
}

}  // namespace admin
