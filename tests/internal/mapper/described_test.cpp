// Templates reach view and form records by the names Boost.Describe gives;
// these must be every field, in declared order, and for form records the
// same names as the field table the decoder and validator read.
#include <gtest/gtest.h>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <cstddef>
#include <string>
#include <string_view>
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

// The tables the decoder and validator have always read; a change here is a
// change of what a posted form means.
template <class R>
struct ExpectedField {
  std::string_view name;
  std::string_view form_key;
  std::string_view rules;
  typename fields::Field<R>::Member member;
};

template <class R>
void ExpectTable(std::string_view record_name, const std::vector<ExpectedField<R>>& expected) {
  const fields::Table<R>& table = R::FieldTable();
  EXPECT_EQ(table.record_name, record_name);
  ASSERT_EQ(table.fields.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(std::string(expected[i].name));
    EXPECT_EQ(table.fields[i].name, expected[i].name);
    EXPECT_EQ(table.fields[i].form_key, expected[i].form_key);
    EXPECT_EQ(table.fields[i].rules, expected[i].rules);
    EXPECT_TRUE(table.fields[i].member == expected[i].member);
  }
}

TEST(Described, TagFormFieldTable) {
  using F = models::TagForm;
  ExpectTable<F>("TagForm", {
                                {"ID", "", "", &F::ID},
                                {"Tag", "tag", "required,max=255", &F::Tag},
                                {"URL", "url", "required,notblank,slug,max=255", &F::URL},
                            });
}

TEST(Described, ArticleFormFieldTable) {
  using F = models::ArticleForm;
  ExpectTable<F>("ArticleForm", {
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
                                });
}

}  // namespace
