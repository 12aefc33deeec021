#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/interfaces/app.h"
#include "internal/models/article.h"
#include "internal/models/article_form.h"
#include "internal/models/revision.h"
#include "internal/models/tag.h"
#include "internal/services/handler/admin/article_body.h"
#include "internal/services/handler/admin/form_check.h"
#include "lib/error/error.h"
#include "lib/http/ctx.h"
#include "lib/tmpl/value.h"

namespace admin {

inline constexpr std::string_view kArticleURLClash = "Статья с данным URL уже существует";
// Where a page's errors map keeps the message of the format choice, which
// is no field of the form record.
inline constexpr std::string_view kFormatErrorKey = "ArticleForm.Format";
inline constexpr std::string_view kBadFormat = "Поле «Формат текста» должно быть Markdown или HTML";

// What the edit and save pages of article `id` start from: the stored
// article, its form (the stored values and tag choice; the text is the
// Markdown source for an article written in Markdown), its format and
// every tag, for the check boxes. The not-found error when no article has
// that id.
struct StoredArticleForm {
  models::Article stored;
  models::ArticleForm form;
  TextFormat format = TextFormat::Html;
  std::vector<models::Tag> allTags;
};
error::Expected<StoredArticleForm> ReadStoredArticleForm(const interfaces::IApp& app, http::Ctx& c,
                                                         std::int64_t id);

// What the editor shows besides the form record: the text's format, the
// editing session its autosaves are kept under, and the revisions it lists
// (the article's own; on the new-article page the autosaves of articles
// not saved yet).
struct EditorState {
  TextFormat format = TextFormat::Markdown;
  std::string session;
  std::vector<models::RevisionEntry> revisions;
  // Whether the form shows values that are not stored: posted ones shown
  // again, or an autosave taken up.
  bool unsaved = false;
  // The stored article's publish time (for a new article, now), whose
  // time of day the form shows beside a date alone.
  std::string storedPublishTime;
};

// Render data of "admin/article_edit": "form", "errors", "tags" (every tag,
// for the check boxes), "section", "mode" ("new" or "edit"), "title" (by
// mode) and "published", plus "summary" (one entry per message, in the
// form's field order, each with the "anchor" of its field), "focus" (the
// form key of the first invalid field, empty when none), "format"
// ("markdown" or "html"), "session", "unsaved", "revisions" (each with
// "id", "time", "kind" and "title") and "publishAt" (the publish time as
// the date and time field shows it, "2025-03-04T10:00").
tmpl::Map ArticleFormData(models::ArticleForm form, std::map<std::string, std::string> errors,
                          const std::vector<models::Tag>& allTags, bool isNew, bool published,
                          const EditorState& editor);

// The check of the writing pages: messages that name each field by its
// label on the page ("Поле «Заголовок» должно быть заполнено").
error::Expected<FormCheck> WritingCheck();

// The messages of a form that is to be stored, from WritingCheck: the
// form's own rules, except that a draft (IsActive false) and an empty image
// pass, a non-empty image must be an http(s) address or a site path, the
// URL follows the tag slug rules, and the publish time must be a real
// calendar date ("2023-01-05") or a date and time ("2023-01-05T10:00").
std::map<std::string, std::string> WriteErrors(const FormCheck& check, const models::ArticleForm& form);

// The ids of the ticked "tags" check boxes of a url-encoded form body that
// name one of `allTags`, each once, in the order of `allTags`; form.Tags is
// set to match. Other bodies (JSON, XML, multipart) keep form.Tags' choice.
std::vector<std::int64_t> PostedTags(const http::Ctx& c, const std::vector<models::Tag>& allTags,
                                     models::ArticleForm& form);

// The editor's own keys of a url-encoded form body: "format" (the text's
// format; `current` when absent or for other bodies, and badFormat when
// it names no format) and "session" (empty unless it is a session token).
struct PostedEditor {
  TextFormat format = TextFormat::Markdown;
  bool badFormat = false;
  std::string session;
};
PostedEditor PostedEditorFields(const http::Ctx& c, TextFormat current);

// What a revision is and when it was saved, for people: "Автосохранение,
// 5 января 2025, 14:03".
std::string DescribeRevision(models::RevisionKind kind, std::string_view savedAt);

// A new editing session: 32 random hexadecimal digits.
std::string NewSession();

// The stored date-time text of a form date and a time of day ("10:00:00").
std::string PublishTimeText(std::string_view date, std::string_view timeOfDay);

// The stored date-time text of the form's publish time `posted`, over the
// article's stored one (`stored`, empty for a new article): a date and
// time ("2025-03-04T10:00") to the minute, the stored seconds kept when it
// names the stored minute; a date alone ("2025-03-04") with the stored time
// of day when it is the stored date, else with `timeOfDay` ("10:00:00").
// None for any other text.
std::optional<std::string> StoredPublishTime(std::string_view posted, std::string_view stored,
                                             std::string_view timeOfDay);

// Today's local date in the form's shape and the local time of day.
std::string Today();
std::string TimeOfDayNow();

}  // namespace admin
