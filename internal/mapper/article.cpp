/*
 * Turns stored articles into what pages show: the full view, list previews and the edit form. Each
 * conversion parses the stored publish time and formats it anew, as a display date for the two
 * views and as a form-field date for the form. Nullable columns are read through String alone,
 * without a look at Valid.
 */
#include "internal/mapper/article.h"

#include "internal/helpers/datetime.h"

namespace mapper {

error::Expected<dto::ArticleDTO> ConvertArticleModelToDTO(const models::Article& m) {
  ERROR_TRY_ASSIGN(const helpers::Time published, helpers::ParseDateTime(m.PublishTime));
  return dto::ArticleDTO{
      .ID = m.ID,
      .URL = m.URL,
      .Title = m.Title,
      .PublishTime = helpers::FormatDateStr(published),
      .Text = m.Text,
      .Image = m.Image.String,
      .MetaKeywords = m.MetaKeywords.String,
      .MetaDescription = m.MetaDescription.String,
  };
}

error::Expected<std::vector<dto::ArticlePreviewDTO>> ConvertArticlePreviewModelsToDTO(
    std::span<const models::ArticlePreview> m) {
  std::vector<dto::ArticlePreviewDTO> views;
  views.reserve(m.size());
  for (const models::ArticlePreview& preview : m) {
    // A time that does not parse returns from the whole function, so the views built so far are
    // dropped.
    ERROR_TRY_ASSIGN(const helpers::Time published, helpers::ParseDateTime(preview.PublishTime));
    views.push_back({
        .ID = preview.ID,
        .URL = preview.URL,
        .Title = preview.Title,
        .PublishTime = helpers::FormatDateStr(published),
        .PreviewText = preview.PreviewText.String,
        .Image = preview.Image.String,
    });
  }
  return views;
}

error::Expected<models::ArticleForm> ConvertArticleModelToForm(const models::Article& a,
                                                               std::span<const models::Tag> tags) {
  ERROR_TRY_ASSIGN(const helpers::Time published, helpers::ParseDateTime(a.PublishTime));
  std::map<std::int64_t, bool> attached;
  // Repeated ids fall into one entry: tags 3, 5, 3 give {3: true, 5: true}.
  for (const models::Tag& tag : tags) attached[tag.ID] = true;
  return models::ArticleForm{
      .ID = a.ID,
      .Title = a.Title,
      .Image = a.Image.String,
      .URL = a.URL,
      .Text = a.Text,
      .PreviewText = a.PreviewText.String,
      .MetaKeywords = a.MetaKeywords.String,
      .MetaDescription = a.MetaDescription.String,
      .IsActive = a.IsActive,
      .PublishTime = helpers::FormatDateForm(published),
      .Tags = std::move(attached),
  };
}

}  // namespace mapper
