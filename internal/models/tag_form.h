#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/models/slug_rules.h"
#include "lib/fields/described.h"

namespace models {

// The admin tag form (add and edit). Its field table, made from the
// description below, gives each field's form key and rule text for the body
// decoder and the validator; templates read ".form.Tag" and ".form.URL".
struct TagForm {
  std::int64_t ID = 0;
  std::string Tag;
  std::string URL;

  static constexpr std::string_view kRecordName = "TagForm";
  static constexpr fields::FieldOverride kFieldOverrides[] = {
      {"Tag", "tag", "required,max=255"},
      {"URL", "url", kSlugRules},
  };
  static const fields::Table<TagForm>& FieldTable();

  // Where a form page's errors map keeps each field's message: the record's
  // name and the field's, as the validator names a failure's place.
  static constexpr std::string_view kTagErrorKey = "TagForm.Tag";
  static constexpr std::string_view kURLErrorKey = "TagForm.URL";
};

BOOST_DESCRIBE_STRUCT(TagForm, (), (ID, Tag, URL))

inline const fields::Table<TagForm>& TagForm::FieldTable() { return fields::DescribedTable<TagForm>(); }

}  // namespace models
