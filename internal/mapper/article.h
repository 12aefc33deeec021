#pragma once

#include <span>
#include <vector>

#include "internal/dto/article.h"
#include "internal/models/article.h"
#include "internal/models/article_form.h"
#include "internal/models/tag.h"
#include "lib/error/error.h"

namespace mapper {

// The view of one stored article, or the date parser's failure unchanged.
error::Expected<dto::ArticleDTO> ConvertArticleModelToDTO(const models::Article& m);

// The views of `m` in the same order, or the first date parser failure
// unchanged (never a partial list). An empty list gives an empty list.
error::Expected<std::vector<dto::ArticlePreviewDTO>> ConvertArticlePreviewModelsToDTO(
    std::span<const models::ArticlePreview> m);

// The edit form of article `a` carrying `tags` (each tag's id maps to true),
// or the date parser's failure unchanged.
error::Expected<models::ArticleForm> ConvertArticleModelToForm(const models::Article& a,
                                                               std::span<const models::Tag> tags);

}  // namespace mapper
