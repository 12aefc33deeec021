/*
 * Builds the stored article from a submitted form. The form's Tags are not carried over, as the
 * article has no field for them.
 */
#include "internal/mapper/article_form.h"

namespace mapper {
namespace {

// Only the empty text is invalid: "" gives {"", false}, while a single blank gives {" ", true}.
mysql::NullString Optional(const std::string& text) { return {text, !text.empty()}; }

}  // namespace

models::Article ConvertArticleFormToModel(const models::ArticleForm& form, std::string publishTime) {
  models::Article a;
  a.ID = form.ID;
  a.URL = form.URL;
  a.Title = form.Title;
  a.PublishTime = std::move(publishTime);
  a.Text = form.Text;
  a.PreviewText = Optional(form.PreviewText);
  a.IsActive = form.IsActive;
  a.Image = Optional(form.Image);
  a.MetaKeywords = Optional(form.MetaKeywords);
  a.MetaDescription = Optional(form.MetaDescription);
  return a;
}

}  // namespace mapper
