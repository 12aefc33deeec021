#include "internal/services/handler/admin/article_form_page.h"

#include <array>
#include <boost/describe/class.hpp>
#include <charconv>
#include <ctime>
#include <random>
#include <set>
#include <utility>

#include "internal/helpers/datetime.h"
#include "internal/interfaces/repository.h"
#include "internal/mapper/article.h"
#include "internal/mapper/tag.h"
#include "internal/models/slug_rules.h"
#include "internal/services/handler/not_found.h"
#include "lib/fields/described.h"
#include "lib/http/form.h"
#include "lib/text/ascii.h"
#include "lib/validate/formats.h"

namespace admin {
namespace {

// The form's fields in page order: errors-map key, the id of the input and
// the label the page gives it.
struct FieldAnchor {
  std::string_view key;
  std::string_view anchor;
  std::string_view label;
};
constexpr std::array<FieldAnchor, 10> kFieldOrder{{
    {models::ArticleForm::kTitleErrorKey, "title", "Заголовок"},
    {models::ArticleForm::kURLErrorKey, "url", "Адрес (URL)"},
    {models::ArticleForm::kImageErrorKey, "image", "Картинка"},
    {models::ArticleForm::kPreviewTextErrorKey, "preview_text", "Анонс"},
    {kFormatErrorKey, "format-markdown", "Формат текста"},
    {models::ArticleForm::kTextErrorKey, "text", "Текст статьи"},
    {models::ArticleForm::kPublishTimeErrorKey, "publish_time", "Дата публикации"},
    {models::ArticleForm::kIsActiveErrorKey, "is_active", "Опубликована"},
    {models::ArticleForm::kMetaKeywordsErrorKey, "meta_keywords", "Ключевые слова"},
    {models::ArticleForm::kMetaDescriptionErrorKey, "meta_description", "Описание для поисковиков"},
}};

const FieldLabels& ArticleFieldLabels() {
  static const FieldLabels labels = [] {
    FieldLabels made;
    for (const FieldAnchor& field : kFieldOrder) made.emplace(field.key, field.label);
    return made;
  }();
  return labels;
}

constexpr std::string_view kBadDate =
    "Поле «Дата публикации» должно быть датой вида ГГГГ-ММ-ДД или датой и временем вида ГГГГ-ММ-ДДTЧЧ:ММ";

// The two shapes of the publish time field: a date ("2025-03-04", what a
// date input posts) and a date and time to the minute ("2025-03-04T10:00",
// what a datetime-local input posts).
bool IsFormDate(std::string_view text) {
  return text.size() == 10 && helpers::ParseDateTime(std::string(text) + " 00:00:00").has_value();
}
bool IsFormDateTime(std::string_view text) {
  return text.size() == 16 && text[10] == 'T' && text[13] == ':' &&
         helpers::ParseDateTime(std::string(text.substr(0, 10)) + " " + std::string(text.substr(11)) + ":00")
             .has_value();
}

// The publish time as the date and time field shows it: the form's text
// when it is a date and time (or no valid date, shown as posted), a date
// with the stored time of day when it is the stored date, else at midnight.
std::string PublishAt(std::string_view form, std::string_view stored) {
  if (!IsFormDate(form)) return std::string(form);
  const bool storedDate = stored.size() >= 16 && stored.substr(0, 10) == form;
  return std::string(form) + "T" + std::string(storedDate ? stored.substr(11, 5) : "00:00");
}
constexpr std::string_view kBadImage = "Поле «Картинка» должно быть адресом http(s) или путём от корня сайта";

std::string_view KindText(models::RevisionKind kind) {
  return kind == models::RevisionKind::Autosave ? "Автосохранение" : "Прежняя версия";
}

// "5 января 2025, 14:03" of a stored date-time; the text itself if it does not parse.
std::string RevisionTime(std::string_view savedAt) {
  auto time = helpers::ParseDateTime(savedAt);
  if (!time) return std::string(savedAt);
  return helpers::FormatDateStr(*time) + ", " + helpers::FormatTimeOfDay(*time);
}

bool IsSession(std::string_view text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The article URL checked by the slug rules of the tag form, reported under
// the article form's key.
struct ArticleSlug {
  std::string URL;

  static constexpr std::string_view kRecordName = models::ArticleForm::kRecordName;
  static constexpr fields::FieldOverride kFieldOverrides[] = {{"URL", "url", models::kSlugRules}};
  static const fields::Table<ArticleSlug>& FieldTable();
};

BOOST_DESCRIBE_STRUCT(ArticleSlug, (), (URL))

const fields::Table<ArticleSlug>& ArticleSlug::FieldTable() { return fields::DescribedTable<ArticleSlug>(); }

// Whether a body of this content type is what an HTML form posts by
// default: the media type in any letter case, blanks and tabs around it
// ignored, as the body decoder reads it.
bool IsUrlEncodedForm(std::string_view contentType) {
  return text::EqualsIgnoreCase(text::TrimBlanks(contentType.substr(0, contentType.find(';'))),
                                "application/x-www-form-urlencoded");
}

std::string LocalTime(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

}  // namespace

error::Expected<StoredArticleForm> ReadStoredArticleForm(const interfaces::IApp& app, http::Ctx& c,
                                                         std::int64_t id) {
  ERROR_TRY_ASSIGN(models::Article stored,
                   handler::NotFoundIfNoRows(app.GetArticleRepository().GetByID(c.Context(), id)));
  ERROR_TRY_ASSIGN(std::vector<models::Tag> ownTags, app.GetTagRepository().GetByArticleID(c.Context(), id));
  ERROR_TRY_ASSIGN(models::ArticleForm form, mapper::ConvertArticleModelToForm(stored, ownTags));
  ERROR_TRY_ASSIGN(mysql::NullString markdown,
                   handler::NotFoundIfNoRows(app.GetArticleRepository().GetMarkdownByID(c.Context(), id)));
  TextFormat format = TextFormat::Html;
  if (markdown.Valid) {
    // The author edits the source; the HTML is made from it at each save.
    form.Text = std::move(markdown.String);
    format = TextFormat::Markdown;
  }
  ERROR_TRY_ASSIGN(std::vector<models::Tag> allTags, app.GetTagRepository().GetAll(c.Context()));
  return StoredArticleForm{std::move(stored), std::move(form), format, std::move(allTags)};
}

tmpl::Map ArticleFormData(models::ArticleForm form, std::map<std::string, std::string> errors,
                          const std::vector<models::Tag>& allTags, bool isNew, bool published,
                          const EditorState& editor) {
  tmpl::List summary;
  std::string focus;
  for (const FieldAnchor& field : kFieldOrder) {
    auto message = errors.find(std::string(field.key));
    if (message == errors.end()) continue;
    if (focus.empty()) focus = field.anchor;
    summary.push_back(tmpl::Map{{"anchor", std::string(field.anchor)}, {"message", message->second}});
  }
  tmpl::List revisions;
  for (const models::RevisionEntry& entry : editor.revisions) {
    revisions.push_back(tmpl::Map{{"id", entry.ID},
                                  {"time", RevisionTime(entry.SavedAt)},
                                  {"kind", std::string(KindText(entry.Kind))},
                                  {"title", entry.Title}});
  }
  std::string publishAt = PublishAt(form.PublishTime, editor.storedPublishTime);
  return {{"form", std::move(form)},
          {"errors", std::move(errors)},
          {"tags", mapper::ConvertTagModelsToDTO(allTags)},
          {"section", "article"},
          {"mode", isNew ? "new" : "edit"},
          {"title", isNew ? "Новая статья" : "Редактирование статьи"},
          {"published", published},
          {"summary", std::move(summary)},
          {"focus", std::move(focus)},
          {"format", std::string(FormatName(editor.format))},
          {"session", editor.session},
          {"unsaved", editor.unsaved},
          {"revisions", std::move(revisions)},
          {"publishAt", std::move(publishAt)}};
}

error::Expected<FormCheck> WritingCheck() { return FormCheck::Labelled(ArticleFieldLabels()); }

std::map<std::string, std::string> WriteErrors(const FormCheck& check, const models::ArticleForm& form) {
  std::map<std::string, std::string> errors = check.Errors(form);
  // "required" is the flag's only rule, and a draft is a valid article.
  errors.erase(std::string(models::ArticleForm::kIsActiveErrorKey));
  // An article without a picture is stored with NULL; "max" cannot fail on "".
  if (form.Image.empty()) errors.erase(std::string(models::ArticleForm::kImageErrorKey));
  // The picture goes into pages and their Open Graph data as an address:
  // "uri" alone would let "javascript:" through.
  if (!form.Image.empty() && !errors.contains(std::string(models::ArticleForm::kImageErrorKey)) &&
      !validate::IsWebAddress(form.Image)) {
    errors[std::string(models::ArticleForm::kImageErrorKey)] = kBadImage;
  }
  // The slug rules include "required" and "max=255" with the same messages.
  std::map<std::string, std::string> slug = check.Errors(ArticleSlug{form.URL});
  const std::string urlKey(models::ArticleForm::kURLErrorKey);
  if (auto bad = slug.find(urlKey); bad != slug.end()) {
    errors[urlKey] = bad->second;
  } else {
    errors.erase(urlKey);
  }
  const std::string publishTimeKey(models::ArticleForm::kPublishTimeErrorKey);
  if (!errors.contains(publishTimeKey) && !IsFormDate(form.PublishTime) &&
      !IsFormDateTime(form.PublishTime)) {
    errors[publishTimeKey] = kBadDate;
  }
  return errors;
}

std::vector<std::int64_t> PostedTags(const http::Ctx& c, const std::vector<models::Tag>& allTags,
                                     models::ArticleForm& form) {
  std::set<std::int64_t> ticked;
  if (IsUrlEncodedForm(c.Header("Content-Type"))) {
    for (const auto& [key, value] : http::ParseUrlEncoded(c.Body())) {
      if (key != "tags") continue;
      std::int64_t id = 0;
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), id);
      if (ec == std::errc() && end == value.data() + value.size()) ticked.insert(id);
    }
  } else {
    // Not a browser form: the tag choice stays as it was.
    for (const auto& [id, attached] : form.Tags) {
      if (attached) ticked.insert(id);
    }
  }
  std::vector<std::int64_t> ids;
  form.Tags.clear();
  for (const models::Tag& tag : allTags) {
    if (!ticked.contains(tag.ID) || form.Tags.contains(tag.ID)) continue;
    form.Tags[tag.ID] = true;
    ids.push_back(tag.ID);
  }
  return ids;
}

PostedEditor PostedEditorFields(const http::Ctx& c, TextFormat current) {
  PostedEditor posted;
  posted.format = current;
  if (!IsUrlEncodedForm(c.Header("Content-Type"))) return posted;
  // The last value counts, as for the form record's own keys.
  for (const auto& [key, value] : http::ParseUrlEncoded(c.Body())) {
    if (key == "format") {
      const std::optional<TextFormat> format = ParseFormat(value);
      posted.badFormat = !format;
      if (format) posted.format = *format;
    } else if (key == "session") {
      posted.session = IsSession(value) ? value : std::string();
    }
  }
  return posted;
}

std::string DescribeRevision(models::RevisionKind kind, std::string_view savedAt) {
  return std::string(KindText(kind)) + ", " + RevisionTime(savedAt);
}

std::string NewSession() {
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string session;
  for (int i = 0; i < 4; ++i) {
    const unsigned word = random();
    for (int shift = 0; shift < 32; shift += 8) {
      const unsigned byte = (word >> shift) & 0xFF;
      session += kHex[byte >> 4];
      session += kHex[byte & 15];
    }
  }
  return session;
}

std::string PublishTimeText(std::string_view date, std::string_view timeOfDay) {
  return std::string(date) + " " + std::string(timeOfDay);
}

std::optional<std::string> StoredPublishTime(std::string_view posted, std::string_view stored,
                                             std::string_view timeOfDay) {
  // The stored text from its date to its minute, as the field writes it.
  const std::string storedMinute =
      stored.size() >= 19 ? std::string(stored.substr(0, 10)) + "T" + std::string(stored.substr(11, 5)) : "";
  if (IsFormDateTime(posted)) {
    if (posted == storedMinute) return std::string(stored.substr(0, 19));
    return std::string(posted.substr(0, 10)) + " " + std::string(posted.substr(11)) + ":00";
  }
  if (IsFormDate(posted)) {
    if (stored.size() >= 19 && stored.substr(0, 10) == posted) return std::string(stored.substr(0, 19));
    return PublishTimeText(posted, timeOfDay);
  }
  return std::nullopt;
}

std::string Today() { return LocalTime("%Y-%m-%d"); }
std::string TimeOfDayNow() { return LocalTime("%H:%M:%S"); }

}  // namespace admin
