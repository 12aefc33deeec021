#include "internal/services/handler/admin/article_form_page.h"

#include <array>
#include <boost/describe/class.hpp>
#include <charconv>
#include <ctime>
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

// The form's fields in page order: errors-map key and the id of the input.
struct FieldAnchor {
  std::string_view key;
  std::string_view anchor;
};
constexpr std::array<FieldAnchor, 9> kFieldOrder{{
    {models::ArticleForm::kTitleErrorKey, "title"},
    {models::ArticleForm::kURLErrorKey, "url"},
    {models::ArticleForm::kImageErrorKey, "image"},
    {models::ArticleForm::kPreviewTextErrorKey, "preview_text"},
    {models::ArticleForm::kTextErrorKey, "text"},
    {models::ArticleForm::kPublishTimeErrorKey, "publish_time"},
    {models::ArticleForm::kIsActiveErrorKey, "is_active"},
    {models::ArticleForm::kMetaKeywordsErrorKey, "meta_keywords"},
    {models::ArticleForm::kMetaDescriptionErrorKey, "meta_description"},
}};

constexpr std::string_view kBadDate = "PublishTime должен быть датой вида ГГГГ-ММ-ДД";
constexpr std::string_view kBadImage = "Image должен быть адресом http(s) или путём от корня сайта";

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
  ERROR_TRY_ASSIGN(std::vector<models::Tag> allTags, app.GetTagRepository().GetAll(c.Context()));
  return StoredArticleForm{std::move(stored), std::move(form), std::move(allTags)};
}

tmpl::Map ArticleFormData(models::ArticleForm form, std::map<std::string, std::string> errors,
                          const std::vector<models::Tag>& allTags, bool isNew, bool published) {
  tmpl::List summary;
  std::string focus;
  for (const FieldAnchor& field : kFieldOrder) {
    auto message = errors.find(std::string(field.key));
    if (message == errors.end()) continue;
    if (focus.empty()) focus = field.anchor;
    summary.push_back(tmpl::Map{{"anchor", std::string(field.anchor)}, {"message", message->second}});
  }
  return {{"form", std::move(form)},
          {"errors", std::move(errors)},
          {"tags", mapper::ConvertTagModelsToDTO(allTags)},
          {"section", "article"},
          {"mode", isNew ? "new" : "edit"},
          {"title", isNew ? "Новая статья" : "Редактирование статьи"},
          {"published", published},
          {"summary", std::move(summary)},
          {"focus", std::move(focus)}};
}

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
  if (!errors.contains(publishTimeKey) &&
      (form.PublishTime.size() != 10 || !helpers::ParseDateTime(form.PublishTime + " 00:00:00"))) {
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

std::string PublishTimeText(std::string_view date, std::string_view timeOfDay) {
  return std::string(date) + " " + std::string(timeOfDay);
}

std::string Today() { return LocalTime("%Y-%m-%d"); }
std::string TimeOfDayNow() { return LocalTime("%H:%M:%S"); }

}  // namespace admin
