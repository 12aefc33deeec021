// Templates reach view and form records by the names Boost.Describe gives;
// these must be every field, in declared order, and for form records the
// same names as the field table the decoder and validator read.
#include <gtest/gtest.h>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <string>
#include <vector>

#include "internal/dto/article.h"
#include "internal/dto/tag.h"
#include "internal/models/article_form.h"
#include "internal/models/tag_form.h"

namespace {

template <class T>
std::vector<std::string> DescribedNames() {
  std::vector<std::string> names;
  using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
  boost::mp11::mp_for_each<Members>([&](auto member) { names.emplace_back(member.name); });
  return names;
}

template <class T>
std::vector<std::string> TableNames() {
  std::vector<std::string> names;
  for (const auto& field : T::FieldTable().fields) names.emplace_back(field.name);
  return names;
}

using Names = std::vector<std::string>;

TEST(Described, ViewRecords) {
  EXPECT_EQ(DescribedNames<dto::TagDTO>(), (Names{"ID", "URL", "Tag"}));
  EXPECT_EQ(DescribedNames<dto::ArticlePreviewDTO>(),
            (Names{"ID", "URL", "Title", "PublishTime", "PreviewText", "Image"}));
  EXPECT_EQ(DescribedNames<dto::ArticleDTO>(),
            (Names{"ID", "URL", "Title", "PublishTime", "Text", "Image", "MetaKeywords", "MetaDescription"}));
}

TEST(Described, FormRecordsMatchTheirFieldTables) {
  EXPECT_EQ(DescribedNames<models::TagForm>(), TableNames<models::TagForm>());
  EXPECT_EQ(DescribedNames<models::ArticleForm>(), TableNames<models::ArticleForm>());
  EXPECT_EQ(TableNames<models::ArticleForm>(),
            (Names{"ID", "Title", "Image", "URL", "Text", "PreviewText", "MetaKeywords", "MetaDescription",
                   "IsActive", "PublishTime", "Tags"}));
}

}  // namespace
