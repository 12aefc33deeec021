// The pages that write articles: new, save, restore and remove. Each write
// is one store transaction; a successful one empties the page cache, logs
// its audit line and redirects with a flash message. Invalid input shows
// the form again with its messages and stores nothing.
#include <set>
#include <string>

#include "internal/interfaces/repository.h"
#include "internal/mapper/article_form.h"
#include "internal/models/article_form.h"
#include "internal/services/handler/admin/admin.h"
#include "internal/services/handler/admin/article_body.h"
#include "internal/services/handler/admin/article_form_page.h"
#include "internal/services/handler/admin/article_pictures.h"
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

const std::string kURLKey(models::ArticleForm::kURLErrorKey);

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
    errors[kURLKey] = std::string(kArticleURLClash);
  }
}

// Every message of a form that is to be stored: its fields, its URL
// against the other articles' and its format choice.
std::map<std::string, std::string> FormErrors(const interfaces::IApp& app, http::Ctx& c,
                                              const FormCheck& check, const models::ArticleForm& form,
                                              bool badFormat) {
  std::map<std::string, std::string> errors = WriteErrors(check, form);
  CheckURLClash(app, c, form, errors);
  if (badFormat) errors[std::string(kFormatErrorKey)] = std::string(kBadFormat);
  return errors;
}

// The body to store for a form without messages; a Markdown text the
// renderer refuses becomes the text field's message instead.
// Uploaded pictures in it are written as <picture> elements.
error::Expected<std::optional<ArticleBody>> BodyToStore(const interfaces::IApp& app, http::Ctx& c,
                                                        TextFormat format, std::string_view text,
                                                        std::map<std::string, std::string>& errors) {
  auto body = RenderBody(format, text);
  if (body) {
    ERROR_TRY_ASSIGN(body->html, MarkPictures(app, c.Context(), std::move(body->html)));
    return std::optional<ArticleBody>(std::move(*body));
  }
  std::optional<std::string> message = BodyMessage(body.error());
  if (!message) return std::unexpected(body.error());
  errors[std::string(models::ArticleForm::kTextErrorKey)] = std::move(*message);
  return std::optional<ArticleBody>();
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

// An autosave whose work has just been stored is no longer needed; one that
// cannot be dropped now only stays listed, so that failure is let go.
void DropAutosave(const interfaces::IApp& app, http::Ctx& c, std::optional<std::int64_t> articleID,
                  std::string_view session) {
  if (!session.empty()) (void)app.GetRevisionRepository().DropAutosave(c.Context(), articleID, session);
}

error::Expected<void> RenderForm(http::Ctx& c, const interfaces::IApp& app, models::ArticleForm form,
                                 std::map<std::string, std::string> errors,
                                 const std::vector<models::Tag>& allTags, bool isNew, bool published,
                                 EditorState editor) {
  ERROR_TRY_ASSIGN(editor.revisions,
                   app.GetRevisionRepository().GetByArticleID(
                       c.Context(), isNew ? std::nullopt : std::optional<std::int64_t>(form.ID)));
  if (editor.session.empty()) editor.session = NewSession();
  // A new article's date alone is shown at the time of day it is written.
  if (isNew) editor.storedPublishTime = PublishTimeText(Today(), TimeOfDayNow());
  // A form shown again after a post holds what was posted, not what is stored.
  editor.unsaved = editor.unsaved || c.MethodKind() == http::Method::kPost;
  return handler::Render(
      c, app.GetViews(), "admin/article_edit",
      ArticleFormData(std::move(form), std::move(errors), allTags, isNew, published, editor),
      "admin/_layout");
}

// What a save writes over the stored article: the form's format, its tag
// choice and its editing session, and how the write is named and told.
struct SaveWrite {
  std::string_view action;
  Flash done;
  TextFormat format;
  bool badFormat = false;
  std::string session;
  std::vector<std::int64_t> tagIDs;
};

// Stores read.form over article read.stored.ID (the store keeps the
// version it replaces), or shows the form again with its messages.
error::Expected<void> SaveOver(const interfaces::IApp& app, http::Ctx& c, const FormCheck& check,
                               StoredArticleForm& read, const SaveWrite& write) {
  auto& [stored, form, storedFormat, allTags] = read;
  std::map<std::string, std::string> errors = FormErrors(app, c, check, form, write.badFormat);
  if (errors.empty()) {
    ERROR_TRY_ASSIGN(std::optional<ArticleBody> body, BodyToStore(app, c, write.format, form.Text, errors));
    if (body) {
      // A kept date, or date and minute, keeps the stored time; another
      // date alone is at midnight. WriteErrors has checked the shape.
      models::Article article = mapper::ConvertArticleFormToModel(
          form, StoredPublishTime(form.PublishTime, stored.PublishTime, "00:00:00").value_or(""));
      article.Text = std::move(body->html);
      auto saved = app.GetArticleRepository().Update(c.Context(), article, body->markdown, write.tagIDs);
      Audit(c, write.action, stored.ID, form.URL, saved);
      ERROR_TRY_ASSIGN(bool taken, URLTaken(saved));
      if (!taken) {
        DropAutosave(app, c, stored.ID, write.session);
        return FlushAndRedirect(app, c, write.done, EditPath(stored.ID));
      }
      errors[kURLKey] = std::string(kArticleURLClash);
    }
  }
  EditorState editor;
  editor.format = write.format;
  editor.session = write.session;
  editor.storedPublishTime = stored.PublishTime;
  const bool published = stored.IsActive;
  return RenderForm(c, app, std::move(form), std::move(errors), allTags, false, published, std::move(editor));
}

// The tag ids of `wanted` that name one of `allTags`, in the order of
// `allTags`; form.Tags is set to match.
std::vector<std::int64_t> ExistingTags(const std::vector<std::int64_t>& wanted,
                                       const std::vector<models::Tag>& allTags, models::ArticleForm& form) {
  const std::set<std::int64_t> chosen(wanted.begin(), wanted.end());
  std::vector<std::int64_t> ids;
  form.Tags.clear();
  for (const models::Tag& tag : allTags) {
    if (!chosen.contains(tag.ID) || form.Tags.contains(tag.ID)) continue;
    form.Tags[tag.ID] = true;
    ids.push_back(tag.ID);
  }
  return ids;
}

// The writing of a revision over a form: the fields the author writes, the
// text in its format. Whether and when the article is published is not the
// revision's to change.
TextFormat TakeWriting(const models::Revision& revision, models::ArticleForm& form) {
  form.Title = revision.Title;
  form.URL = revision.URL;
  form.Image = revision.Image.String;
  form.PreviewText = revision.PreviewText.String;
  form.MetaKeywords = revision.MetaKeywords.String;
  form.MetaDescription = revision.MetaDescription.String;
  form.Text = revision.TextMarkdown.Valid ? revision.TextMarkdown.String : revision.Text;
  return revision.TextMarkdown.Valid ? TextFormat::Markdown : TextFormat::Html;
}

}  // namespace

http::Handler NewArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(FormCheck check, WritingCheck());
    ERROR_TRY_ASSIGN(std::vector<models::Tag> allTags, app.GetTagRepository().GetAll(c.Context()));
    models::ArticleForm form;
    form.PublishTime = Today();
    EditorState editor;
    std::map<std::string, std::string> errors;

    if (c.MethodKind() == http::Method::kPost) {
      ERROR_TRY(c.BodyParser(form));
      form.ID = 0;
      const std::vector<std::int64_t> tagIDs = PostedTags(c, allTags, form);
      const PostedEditor posted = PostedEditorFields(c, TextFormat::Markdown);
      editor.format = posted.format;
      editor.session = posted.session;
      errors = FormErrors(app, c, check, form, posted.badFormat);
      if (errors.empty()) {
        ERROR_TRY_ASSIGN(std::optional<ArticleBody> body,
                         BodyToStore(app, c, posted.format, form.Text, errors));
        if (body) {
          // A date alone is today's time of day on that date.
          models::Article article = mapper::ConvertArticleFormToModel(
              form, StoredPublishTime(form.PublishTime, "", TimeOfDayNow()).value_or(""));
          article.Text = std::move(body->html);
          auto created = app.GetArticleRepository().Create(c.Context(), article, body->markdown, tagIDs);
          const error::Expected<void> outcome = OutcomeOf(created);
          Audit(c, "article create", created ? std::optional<std::int64_t>(*created) : std::nullopt, form.URL,
                outcome);
          ERROR_TRY_ASSIGN(bool taken, URLTaken(outcome));
          if (!taken) {
            DropAutosave(app, c, std::nullopt, posted.session);
            return FlushAndRedirect(app, c, Flash::ArticleCreated, EditPath(*created));
          }
          errors[kURLKey] = std::string(kArticleURLClash);
        }
      }
    } else if (!c.Params("draft").empty()) {
      // An autosave of an article never saved, taken up again in its own
      // session: its next autosaves replace it, and creating drops it.
      ERROR_TRY_ASSIGN(std::int64_t draftID, c.ParamsInt("draft"));
      ERROR_TRY_ASSIGN(const models::Revision draft,
                       handler::NotFoundIfNoRows(app.GetRevisionRepository().GetByID(c.Context(), draftID)));
      if (draft.ArticleID || draft.Kind != models::RevisionKind::Autosave) {
        return std::unexpected(http::NewError(http::status::kNotFound));
      }
      editor.format = TakeWriting(draft, form);
      if (!draft.PublishTime.empty()) form.PublishTime = draft.PublishTime;
      form.IsActive = draft.IsActive;
      ExistingTags(draft.Tags, allTags, form);
      editor.session = draft.Session;
      editor.unsaved = true;
    }
    return RenderForm(c, app, std::move(form), std::move(errors), allTags, true, false, std::move(editor));
  };
}

http::Handler SaveArticleHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(FormCheck check, WritingCheck());
    ERROR_TRY_ASSIGN(std::int64_t id, c.ParamsInt("id"));
    ERROR_TRY_ASSIGN(StoredArticleForm read, ReadStoredArticleForm(app, c, id));
    // Only a POST saves; the route shows nothing else.
    if (c.MethodKind() != http::Method::kPost) return c.Redirect(EditPath(id));

    ERROR_TRY(c.BodyParser(read.form));
    read.form.ID = id;  // the path names the article, whatever the body says
    std::vector<std::int64_t> tagIDs = PostedTags(c, read.allTags, read.form);
    const PostedEditor posted = PostedEditorFields(c, read.format);
    return SaveOver(app, c, check, read,
                    {.action = "article save",
                     .done = Flash::ArticleSaved,
                     .format = posted.format,
                     .badFormat = posted.badFormat,
                     .session = posted.session,
                     .tagIDs = std::move(tagIDs)});
  };
}

http::Handler RestoreRevisionHandler(const interfaces::IApp& app) {
  return [&app](http::Ctx& c) -> error::Expected<void> {
    ERROR_TRY_ASSIGN(std::int64_t revisionID, c.ParamsInt("id"));
    ERROR_TRY_ASSIGN(const models::Revision revision,
                     handler::NotFoundIfNoRows(app.GetRevisionRepository().GetByID(c.Context(), revisionID)));
    // An article never saved is taken up on the new-article page, where
    // "Создать" stores it.
    if (!revision.ArticleID) return c.Redirect("/admin/article/new/" + std::to_string(revisionID));
    // Only a POST restores; the route shows nothing else.
    if (c.MethodKind() != http::Method::kPost) {
      return c.Redirect("/admin/article/revision/" + std::to_string(revisionID));
    }
    ERROR_TRY_ASSIGN(FormCheck check, WritingCheck());
    ERROR_TRY_ASSIGN(StoredArticleForm read, ReadStoredArticleForm(app, c, *revision.ArticleID));
    const TextFormat format = TakeWriting(revision, read.form);
    std::vector<std::int64_t> tagIDs = ExistingTags(revision.Tags, read.allTags, read.form);
    return SaveOver(app, c, check, read,
                    {.action = "article restore",
                     .done = Flash::ArticleRestored,
                     .format = format,
                     .badFormat = false,
                     .session = {},
                     .tagIDs = std::move(tagIDs)});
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
