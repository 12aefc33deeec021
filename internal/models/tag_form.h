#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>

#include "internal/models/slug_rules.h"
#include "lib/fields/fields.h"

namespace models {

// The admin tag form (add and edit). Its field table gives each field's form
// key and rule text for the body decoder and the validator; it is also
// described for templates, which read ".form.Tag" and ".form.URL".
struct TagForm {
  std::int64_t ID = 0;
  std::string Tag;
  std::string URL;

  static const fields::Table<TagForm>& FieldTable();
};

BOOST_DESCRIBE_STRUCT(TagForm, (), (ID, Tag, URL))

inline const fields::Table<TagForm>& TagForm::FieldTable() {
  static const fields::Table<TagForm> table{"TagForm",
                                            {
                                                {"ID", "", "", &TagForm::ID},
                                                {"Tag", "tag", "required,max=255", &TagForm::Tag},
                                                {"URL", "url", kSlugRules, &TagForm::URL},
                                            }};
  return table;
}

}  // namespace models
