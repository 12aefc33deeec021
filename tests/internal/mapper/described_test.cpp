// Templates reach view and form records by the names Boost.Describe gives;
// these must be every field, in declared order, and for form records the
// same names as the field table the decoder and validator read.
#include <gtest/gtest.h>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "internal/dto/article.h"
#include "internal/dto/tag.h"
#include "internal/models/article_form.h"
#include "internal/models/tag_form.h"
#include "lib/error/error.h"
#include "lib/fields/fields.h"
#include "lib/http/form.h"
#include "lib/validate/field_error.h"
#include "lib/validate/validator.h"

namespace {

// Boost.Describe gives the members as a compile-time list of descriptor types; mp_for_each makes a
// value of each and hands it to the lambda, so the names come out in the order of the description.
// With mod_public alone, private, protected and inherited members are left out, and a field
// missing from the description is missing here too.
template <class T>
std::vector<std::string> DescribedNames() {
  std::vector<std::string> names;
  using Members = boost::describe::describe_members<T, boost::describe::mod_public>;
  boost::mp11::mp_for_each<Members>([&](auto member) { names.emplace_back(member.name); });
  return names;
}

// Works for a record with a static FieldTable() whose fields carry a name, which is why the form
// records go through it and the view records have their names spelled out in the test.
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
  // Compares order as well as spelling, since both sides are vectors: the same names in another
  // order fail too.
  EXPECT_EQ(DescribedNames<models::TagForm>(), TableNames<models::TagForm>());
  EXPECT_EQ(DescribedNames<models::ArticleForm>(), TableNames<models::ArticleForm>());
  // The comparison above would still hold if the description and the table changed together; the
  // literal list pins the names and their order on their own.
  EXPECT_EQ(TableNames<models::ArticleForm>(),
            (Names{"ID", "Title", "Image", "URL", "Text", "PreviewText", "MetaKeywords", "MetaDescription",
                   "IsActive", "PublishTime", "Tags"}));
}

// What a posted form means, through the record as the admin handlers take
// it: the body decoded by the form keys of its field table, then validated
// by its rule texts. Each failure reads "Record.Field rule[=param]".
template <class R>
std::vector<std::string> PostedFailures(R& record, std::string_view body) {
  // The binding must come before decoding: the body is decoded through it into the caller's
  // record, and validation below then reads that same record. The caller can check the filled
  // fields after the return.
  fields::BoundRecord bound = fields::Bind(record);
  const error::Expected<void> decoded = http::DecodeBody("application/x-www-form-urlencoded", body, bound);
  // An ASSERT cannot be used in a function that returns a value, so a refused body is recorded as
  // a failure and validation still runs on whatever the record holds.
  EXPECT_TRUE(decoded) << decoded.error().Text();
  std::vector<std::string> failures;
  for (const validate::FieldError& e : validate::Validator().Struct(record)) {
    EXPECT_EQ(e.Namespace, std::string(R::FieldTable().record_name) + "." + e.Field);
    // The parameter is added only when the rule has one: max with 255 reads "max=255", while
    // required reads just "required".
    failures.push_back(e.Namespace + " " + e.Tag + (e.Param.empty() ? "" : "=" + e.Param));
  }
  return failures;
}

TEST(Described, APostedTagFormFillsItsFieldsAndFailsByTheirRules) {
  models::TagForm tag;
  // The body has no id key, so ID is expected to stay 0.
  EXPECT_EQ(PostedFailures(tag, "tag=News&url=news"), Names{});
  EXPECT_EQ(tag.ID, 0);
  EXPECT_EQ(tag.Tag, "News");
  EXPECT_EQ(tag.URL, "news");

  models::TagForm bad;
  // The empty tag breaks required and the slash in a/b breaks slug. The refused URL is still in
  // the record afterwards, because decoding stores values before the rules judge them.
  EXPECT_EQ(PostedFailures(bad, "tag=&url=a/b"), (Names{"TagForm.Tag required", "TagForm.URL slug"}));
  EXPECT_EQ(bad.URL, "a/b");
}

TEST(Described, APostedArticleFormFillsItsFieldsAndFailsByTheirRules) {
  // Leaves out id and tags, which no rule demands: ID stays 0 and Tags stays empty without a
  // failure.
  const std::string valid =
      "title=T&image=https://example.org/a.png&url=a&text=X&preview_text=P&meta_keywords=K"
      "&meta_description=D&is_active=1&publish_time=2024-01-02";
  models::ArticleForm article;
  EXPECT_EQ(PostedFailures(article, valid), Names{});
  EXPECT_EQ(article.ID, 0);
  EXPECT_EQ(article.Title, "T");
  EXPECT_EQ(article.Image, "https://example.org/a.png");
  EXPECT_EQ(article.URL, "a");
  EXPECT_EQ(article.Text, "X");
  EXPECT_EQ(article.PreviewText, "P");
  EXPECT_EQ(article.MetaKeywords, "K");
  EXPECT_EQ(article.MetaDescription, "D");
  EXPECT_TRUE(article.IsActive);
  EXPECT_EQ(article.PublishTime, "2024-01-02");
  EXPECT_TRUE(article.Tags.empty());

  // Each key posted once more (the last value counts) with a value its
  // field's rules refuse: that field alone fails.
  const std::string tooLong(256, 'x');
  // tooLong is one character over the limit of 255. The long image address keeps its valid start,
  // 20 + 256 = 276 characters, so it fails max and not uri; in "not+a+uri" the plus signs decode
  // to spaces. An is_active of 0 counts as not given, hence required.
  const struct {
    std::string key, value;
    const char* failure;
  } cases[] = {
      {"title", "", "ArticleForm.Title required"},
      {"title", tooLong, "ArticleForm.Title max=255"},
      {"image", "not+a+uri", "ArticleForm.Image uri"},
      {"image", "https://example.org/" + tooLong, "ArticleForm.Image max=255"},
      {"url", "", "ArticleForm.URL required"},
      {"url", tooLong, "ArticleForm.URL max=255"},
      {"text", "", "ArticleForm.Text required"},
      {"preview_text", tooLong, "ArticleForm.PreviewText max=255"},
      {"meta_keywords", tooLong, "ArticleForm.MetaKeywords max=255"},
      {"meta_description", tooLong, "ArticleForm.MetaDescription max=255"},
      {"is_active", "0", "ArticleForm.IsActive required"},
      {"publish_time", "", "ArticleForm.PublishTime required"},
  };
  for (const auto& c : cases) {
    // Cuts the value so that a 256-character one does not flood the failure message.
    SCOPED_TRACE(c.key + "=" + c.value.substr(0, 20));
    // A fresh record for each case, so no value from an earlier case can hide or cause a failure.
    models::ArticleForm posted;
    EXPECT_EQ(PostedFailures(posted, valid + "&" + c.key + "=" + c.value), Names{c.failure});
  }
}

}  // namespace
