#pragma once

#include <string>

#include "internal/models/article.h"
#include "internal/models/article_form.h"

namespace mapper {

// The stored article of a submitted form: ID, URL, Title, Text and IsActive
// copied, the optional texts valid exactly when not empty (so an empty one
// is stored as NULL), and `publishTime` as the stored date-time text
// ("2023-01-05 10:00:00"); the form holds only the date.
models::Article ConvertArticleFormToModel(const models::ArticleForm& form, std::string publishTime);

}  // namespace mapper
