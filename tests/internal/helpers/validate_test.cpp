/*
 * Checks the messages a form page shows for bad input, from the rules on the form records to the
 * Russian text. PageErrors runs the whole path: a Validator collects the failures of a form, a
 * translator made for that validator words them, and FormatValidateErrors turns them into a map
 * from "Form.Field" to message. The form tests compare that whole map, so an unexpected extra
 * error fails them as much as a missing one. The last tests skip the forms and feed hand-made
 * failures to the formatter and the translator.
 */
#include "internal/helpers/validate.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "internal/helpers/trans.h"
#include "internal/models/article_form.h"
#include "internal/models/tag_form.h"

namespace {

using Errors = std::map<std::string, std::string>;

// Counts pieces, not bytes: Repeat("я", 255) is 255 characters but 510 bytes, which is how the
// tables show that limits apply to characters.
std::string Repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The errors map a form page shows for `form`, made the way the pages make it.
template <class Form>
Errors PageErrors(const Form& form) {
  const validate::Validator v;
  auto trans = helpers::GetDefaultTranslator(v);
  EXPECT_TRUE(trans.has_value());
  // EXPECT_TRUE records the failure but goes on, and ASSERT_TRUE cannot be used in a function that
  // returns a value, so this return keeps the empty result from being dereferenced.
  if (!trans) return {};
  return helpers::FormatValidateErrors(v.Struct(form), *trans);
}

// A form that passes every rule, so a row that spoils one field can expect exactly one error.
// PreviewText is left empty because it is optional.
models::ArticleForm ValidArticle() {
  models::ArticleForm form;
  form.ID = 7;
  form.Title = "Заголовок";
  form.Image = "/img/a.png";
  form.URL = "zagolovok";
  form.Text = "Текст";
  form.IsActive = true;
  form.PublishTime = "2023-01-05";
  return form;
}

// Checks the rule tables of the two form types themselves, with no form values involved.
TEST(FormRecords, RuleTablesParse) {
  EXPECT_TRUE(validate::Validator::Check<models::TagForm>().has_value());
  EXPECT_TRUE(validate::Validator::Check<models::ArticleForm>().has_value());
}

// Each message starts with the field's name and is filed under the form and field together. Both
// length limits are met from either side: 255 characters pass and 256 fail, whatever their size in
// bytes.
TEST(FormatValidateErrors, TagForm) {
  const struct {
    const char* name;
    models::TagForm form;
    Errors expected;
  } cases[] = {
      {"both empty",
       {0, "", ""},
       {{"TagForm.Tag", "Tag обязательное поле"}, {"TagForm.URL", "URL обязательное поле"}}},
      {"valid", {3, "Новости", "news"}, {}},
      {"256 characters",
       {0, Repeat("a", 256), "news"},
       {{"TagForm.Tag", "Tag должен содержать максимум 255 символов"}}},
      {"255 Cyrillic characters (510 bytes)", {0, Repeat("я", 255), Repeat("я", 255)}, {}},
      {"256 Cyrillic characters",
       {0, "x", Repeat("я", 256)},
       {{"TagForm.URL", "URL должен содержать максимум 255 символов"}}},
      {"single blanks: a name may be one, a slug may not",
       {0, " ", " "},
       {{"TagForm.URL", "URL обязательное поле"}}},
      {"name not UTF-8", {0, "a\xFF", "ok"}, {{"TagForm.Tag", "Tag содержит недопустимые символы"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(PageErrors(c.form), c.expected) << c.name;
}

// Slugs whose page could never be reached are refused.
TEST(FormatValidateErrors, TagSlugs) {
  constexpr const char* kRequired = "URL обязательное поле";
  constexpr const char* kBadCharacters = "URL содержит недопустимые символы";
  // A slug gets one message, from the first rule it breaks, and the rows fix that order. Blanks
  // alone count as missing, not as bad characters; "a b%" is refused for its space before its
  // percent sign; 255 letters and a space are refused for the space, though 256 characters are
  // also too long. Some literals are split before "b" because a \x escape would take that letter
  // as another hex digit.
  const struct {
    // A std::string, so that the row with a zero byte keeps all three of its bytes.
    std::string slug;
    const char* message;  // nullptr: accepted
  } cases[] = {
      {"news", nullptr},
      {"c-plus-plus_2023.v1", nullptr},
      {"базы-данных", nullptr},
      {"a%20b", "URL не должен содержать «%»"},  // an address would read it as "a b" too
      {"100%", "URL не должен содержать «%»"},
      {"a b%", kBadCharacters},  // the first failing rule speaks
      {"~user!$&'()*+,;=:@", nullptr},
      {"", kRequired},
      {"   ", kRequired},
      {"\t", kRequired},
      {"\xC2\xA0", kRequired},  // no-break space only
      {"a b", kBadCharacters},
      {" news", kBadCharacters},
      {"news ", kBadCharacters},
      {"a\xE3\x80\x80"
       "b",
       kBadCharacters},  // ideographic space
      {"a\tb", kBadCharacters},
      {"a\nb", kBadCharacters},
      {std::string("a\0b", 3), kBadCharacters},
      {"a\x7F", kBadCharacters},
      {"a\xC2\x85", kBadCharacters},  // C1 control (next line)
      {"a/b", kBadCharacters},
      {"/", kBadCharacters},
      {"a?b=1", kBadCharacters},
      {"#top", kBadCharacters},
      {".", kBadCharacters},  // dot segments are resolved away by clients
      {"..", kBadCharacters},
      {"...", nullptr},
      {".hidden", nullptr},
      {"a\xFF"
       "b",
       kBadCharacters},                  // not UTF-8
      {"\xC0\xAF", kBadCharacters},      // overlong "/"
      {"\xED\xA0\x80", kBadCharacters},  // surrogate
      {Repeat("я", 255), nullptr},
      {Repeat("я", 256), "URL должен содержать максимум 255 символов"},
      {Repeat("a", 255) + " ", kBadCharacters},  // characters before length
  };
  for (const auto& c : cases) {
    // An accepted slug must leave the map empty; the other fields of the form are valid, so only
    // the slug can add to it.
    const Errors expected = c.message == nullptr ? Errors{} : Errors{{"TagForm.URL", c.message}};
    // PrintToString escapes control bytes, which keeps the failure message readable for such
    // slugs.
    EXPECT_EQ(PageErrors(models::TagForm{0, "Тег", c.slug}), expected) << testing::PrintToString(c.slug);
  }
}

TEST(FormatValidateErrors, ArticleForm) {
  const struct {
    const char* name;
    // Edits a valid form in place, so a row names only what it changes.
    std::function<void(models::ArticleForm&)> change;
    Errors expected;
  } cases[] = {
      {"valid", [](models::ArticleForm&) {}, {}},
      {"blank title", [](models::ArticleForm& f) { f.Title = " "; }, {}},
      {"empty title",
       [](models::ArticleForm& f) { f.Title = ""; },
       {{"ArticleForm.Title", "Title обязательное поле"}}},
      {"long title",
       [](models::ArticleForm& f) { f.Title = Repeat("ж", 256); },
       {{"ArticleForm.Title", "Title должен содержать максимум 255 символов"}}},
      {"relative image",
       [](models::ArticleForm& f) { f.Image = "a.png"; },
       {{"ArticleForm.Image", "Image должен быть URI"}}},
      {"empty image",
       [](models::ArticleForm& f) { f.Image = ""; },
       {{"ArticleForm.Image", "Image должен быть URI"}}},
      {"fragment only",
       [](models::ArticleForm& f) { f.Image = "#top"; },
       {{"ArticleForm.Image", "Image должен быть URI"}}},
      {"absolute image", [](models::ArticleForm& f) { f.Image = "https://example.com/a.png#x"; }, {}},
      {"long valid image",
       [](models::ArticleForm& f) { f.Image = "/" + Repeat("a", 255); },
       {{"ArticleForm.Image", "Image должен содержать максимум 255 символов"}}},
      {"long preview",
       [](models::ArticleForm& f) { f.PreviewText = Repeat("п", 256); },
       {{"ArticleForm.PreviewText", "PreviewText должен содержать максимум 255 символов"}}},
      {"long body", [](models::ArticleForm& f) { f.Text = Repeat("т", 10000); }, {}},
      {"not active",
       [](models::ArticleForm& f) { f.IsActive = false; },
       {{"ArticleForm.IsActive", "IsActive обязательное поле"}}},
      {"everything empty",
       [](models::ArticleForm& f) { f = models::ArticleForm{}; },
       {
           {"ArticleForm.Title", "Title обязательное поле"},
           {"ArticleForm.Image", "Image должен быть URI"},
           {"ArticleForm.URL", "URL обязательное поле"},
           {"ArticleForm.Text", "Text обязательное поле"},
           {"ArticleForm.IsActive", "IsActive обязательное поле"},
           {"ArticleForm.PublishTime", "PublishTime обязательное поле"},
       }},
  };
  for (const auto& c : cases) {
    // Made afresh for each row, so one row's change cannot leak into the next.
    models::ArticleForm form = ValidArticle();
    c.change(form);
    EXPECT_EQ(PageErrors(form), c.expected) << c.name;
  }
}

TEST(FormatValidateErrors, UpperCasesTheFirstCodePoint) {
  const validate::Validator v;
  auto trans = helpers::GetDefaultTranslator(v);
  ASSERT_TRUE(trans.has_value());
  // Builds a failure of the "required" rule by hand, which allows field names that no form has.
  const auto required = [](std::string ns, std::string field) {
    return validate::FieldError{std::move(ns), std::move(field), "required", "", fields::Kind::String};
  };
  const Errors errors =
      helpers::FormatValidateErrors({required("F.a", "tag"), required("F.b", "имя"), required("F.c", "ßeta"),
                                     required("F.d", "\xFF"), required("F.e", "ёлка")},
                                    *trans);
  // Upper-casing works on a code point and may lengthen the name: "ß" becomes "SS". A first byte
  // that is not UTF-8 is kept as it is.
  EXPECT_EQ(errors, (Errors{{"F.a", "Tag обязательное поле"},
                            {"F.b", "Имя обязательное поле"},
                            {"F.c", "SSeta обязательное поле"},
                            {"F.d", "\xFF обязательное поле"},
                            {"F.e", "Ёлка обязательное поле"}}));
}

TEST(FormatValidateErrors, LaterFailureForTheSameKeyWinsAndNoFailureGivesAnEmptyMap) {
  const validate::Validator v;
  auto trans = helpers::GetDefaultTranslator(v);
  ASSERT_TRUE(trans.has_value());
  EXPECT_TRUE(helpers::FormatValidateErrors({}, *trans).empty());
  // Both failures share the key "TagForm.URL", so the message for "max", which comes second,
  // replaces the one for "required". The rule's parameter "255" ends up in the text.
  const Errors errors =
      helpers::FormatValidateErrors({{"TagForm.URL", "URL", "required", "", fields::Kind::String},
                                     {"TagForm.URL", "URL", "max", "255", fields::Kind::String}},
                                    *trans);
  EXPECT_EQ(errors, (Errors{{"TagForm.URL", "URL должен содержать максимум 255 символов"}}));
}

// Asking twice with the same validator must succeed both times, and the first translator must
// still work after the second has been made.
TEST(GetDefaultTranslator, GivesAFreshRussianTranslatorEachCall) {
  const validate::Validator v;
  auto first = helpers::GetDefaultTranslator(v);
  auto second = helpers::GetDefaultTranslator(v);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->Locale(), "ru");
  EXPECT_EQ(first->Translate({"TagForm.Tag", "Tag", "required", "", fields::Kind::String}),
            "Tag обязательное поле");
}

}  // namespace
