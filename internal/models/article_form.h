#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "lib/fields/fields.h"

namespace models {

// The admin article edit form. PublishTime is the form-field date
// ("2023-01-05"); Tags maps the id of every tag the article carries to true
// (a missing id means not attached) and is never filled from a posted body.
// The field table serves the body decoder and the validator; the record is
// also described for templates (".form.Title", ".form.Tags").
struct ArticleForm {
  std::int64_t ID = 0;
  std::string Title;
  std::string Image;
  std::string URL;
  std::string Text;
  std::string PreviewText;
  std::string MetaKeywords;
  std::string MetaDescription;
  bool IsActive = false;
  std::string PublishTime;
  std::map<std::int64_t, bool> Tags;

  static const fields::Table<ArticleForm>& FieldTable();
};

BOOST_DESCRIBE_STRUCT(ArticleForm, (),
                      (ID, Title, Image, URL, Text, PreviewText, MetaKeywords, MetaDescription, IsActive,
                       PublishTime, Tags))

inline const fields::Table<ArticleForm>& ArticleForm::FieldTable() {
  using F = ArticleForm;
  static const fields::Table<ArticleForm> table{
      "ArticleForm",
      {
          {"ID", "", "", &F::ID},
          {"Title", "title", "required,max=255", &F::Title},
          {"Image", "image", "uri,max=255", &F::Image},
          {"URL", "url", "required,max=255", &F::URL},
          {"Text", "text", "required", &F::Text},
          {"PreviewText", "preview_text", "max=255", &F::PreviewText},
          {"MetaKeywords", "meta_keywords", "max=255", &F::MetaKeywords},
          {"MetaDescription", "meta_description", "max=255", &F::MetaDescription},
          {"IsActive", "is_active", "required", &F::IsActive},
          {"PublishTime", "publish_time", "required", &F::PublishTime},
          {"Tags", "", "", std::monostate{}},
      }};
  return table;
}

}  // namespace models
