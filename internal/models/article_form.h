#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "lib/fields/described.h"

namespace models {

// The admin article edit form. PublishTime is the form-field date
// ("2023-01-05"); Tags maps the id of every tag the article carries to true
// (a missing id means not attached) and is never filled from a posted body.
// The field table, made from the description below, serves the body decoder
// and the validator; templates read the described fields (".form.Title",
// ".form.Tags").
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

  static constexpr std::string_view kRecordName = "ArticleForm";
  static constexpr fields::FieldOverride kFieldOverrides[] = {
      {"Title", "title", "required,max=255"},
      {"Image", "image", "uri,max=255"},
      {"URL", "url", "required,max=255"},
      {"Text", "text", "required"},
      {"PreviewText", "preview_text", "max=255"},
      {"MetaKeywords", "meta_keywords", "max=255"},
      {"MetaDescription", "meta_description", "max=255"},
      {"IsActive", "is_active", "required"},
      {"PublishTime", "publish_time", "required"},
  };
  static const fields::Table<ArticleForm>& FieldTable();

  // Where a form page's errors map keeps each field's message: the record's
  // name and the field's, as the validator names a failure's place.
  static constexpr std::string_view kTitleErrorKey = "ArticleForm.Title";
  static constexpr std::string_view kImageErrorKey = "ArticleForm.Image";
  static constexpr std::string_view kURLErrorKey = "ArticleForm.URL";
  static constexpr std::string_view kTextErrorKey = "ArticleForm.Text";
  static constexpr std::string_view kPreviewTextErrorKey = "ArticleForm.PreviewText";
  static constexpr std::string_view kMetaKeywordsErrorKey = "ArticleForm.MetaKeywords";
  static constexpr std::string_view kMetaDescriptionErrorKey = "ArticleForm.MetaDescription";
  static constexpr std::string_view kIsActiveErrorKey = "ArticleForm.IsActive";
  static constexpr std::string_view kPublishTimeErrorKey = "ArticleForm.PublishTime";
};

BOOST_DESCRIBE_STRUCT(ArticleForm, (),
                      (ID, Title, Image, URL, Text, PreviewText, MetaKeywords, MetaDescription, IsActive,
                       PublishTime, Tags))

inline const fields::Table<ArticleForm>& ArticleForm::FieldTable() {
  return fields::DescribedTable<ArticleForm>();
}

}  // namespace models
