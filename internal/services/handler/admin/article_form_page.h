#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "internal/interfaces/app.h"
#include "internal/models/article.h"
#include "internal/models/article_form.h"
#include "internal/models/tag.h"
#include "internal/services/handler/admin/form_check.h"
#include "lib/error/error.h"
#include "lib/http/ctx.h"
#include "lib/tmpl/value.h"

namespace admin {

inline constexpr std::string_view kArticleURLClash = "Статья с данным URL уже существует";

// What the edit and save pages of article `id` start from: the stored
// article, its form (the stored values and tag choice) and every tag, for
// the check boxes. The not-found error when no article has that id.
struct StoredArticleForm {
  models::Article stored;
  models::ArticleForm form;
  std::vector<models::Tag> allTags;
};
error::Expected<StoredArticleForm> ReadStoredArticleForm(const interfaces::IApp& app, http::Ctx& c,
                                                         std::int64_t id);

// Render data of "admin/article_edit": "form", "errors", "tags" (every tag,
// for the check boxes), "section", "mode" ("new" or "edit"), "title" (by
// mode) and "published", plus "summary" (one entry per message, in the
// form's field order, each with the "anchor" of its field) and "focus" (the
// form key of the first invalid field, empty when none).
tmpl::Map ArticleFormData(models::ArticleForm form, std::map<std::string, std::string> errors,
                          const std::vector<models::Tag>& allTags, bool isNew, bool published);

// The messages of a form that is to be stored: the check's own rules with
// the same texts, except that a draft (IsActive false) and an empty image
// pass, a non-empty image must be an http(s) address or a site path, the
// URL follows the tag slug rules, and the date must be a real calendar
// date ("2023-01-05").
std::map<std::string, std::string> WriteErrors(const FormCheck& check, const models::ArticleForm& form);

// The ids of the ticked "tags" check boxes of a url-encoded form body that
// name one of `allTags`, each once, in the order of `allTags`; form.Tags is
// set to match. Other bodies (JSON, XML, multipart) keep form.Tags' choice.
std::vector<std::int64_t> PostedTags(const http::Ctx& c, const std::vector<models::Tag>& allTags,
                                     models::ArticleForm& form);

// The stored date-time text of a form date and a time of day ("10:00:00").
std::string PublishTimeText(std::string_view date, std::string_view timeOfDay);

// Today's local date in the form's shape and the local time of day.
std::string Today();
std::string TimeOfDayNow();

}  // namespace admin
