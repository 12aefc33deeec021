/*
 * Checks how validation failures turn into Russian text: plural forms, the wording of each listed
 * rule, the fallback when there is no message, and the errors registration returns. The tests
 * build on two helpers: one makes a translator with the messages already registered, the other a
 * failure of a fixed field whose tag, parameter and kind vary. A translator comes from ForLocale
 * first and gives Russian text only after registration.
 */
#include "lib/validate/translator.h"

#include <gtest/gtest.h>

#include <array>

#include "lib/validate/messages_ru.h"
#include "lib/validate/validator.h"

namespace {

using fields::Kind;
using validate::FieldError;

// Registration happens before the translator is returned, so registering again on the result must
// be refused; RegistrationFailures relies on this.
validate::Translator Russian() {
  auto trans = validate::Translator::ForLocale("ru");
  EXPECT_TRUE(trans.has_value());
  EXPECT_TRUE(validate::RegisterRussianMessages(validate::Validator(), *trans).has_value());
  return *trans;
}

// The path and the field name are fixed: translated messages begin with "Title", the untranslated
// text with "Form.Title".
FieldError Failure(std::string tag, std::string param, Kind kind) {
  return {"Form.Title", "Title", std::move(tag), std::move(param), kind};
}

// The last digits choose the form: 21 reads like 1 and 22 like 2, but 11 and 112 go with 5 and 0.
// A fraction has its own form and a decimal comma, so "1.5" gives "1,5 символы".
TEST(Translator, CharacterLimitsTakeTheRussianPluralForm) {
  const struct {
    const char* limit;
    const char* written;
  } cases[] = {
      {"1", "1 символ"},      {"2", "2 символа"},      {"5", "5 символов"},   {"11", "11 символов"},
      {"21", "21 символ"},    {"22", "22 символа"},    {"25", "25 символов"}, {"255", "255 символов"},
      {"1.5", "1,5 символы"}, {"112", "112 символов"}, {"0", "0 символов"},
  };
  const validate::Translator trans = Russian();
  for (const auto& c : cases) {
    EXPECT_EQ(trans.Translate(Failure("max", c.limit, Kind::String)),
              std::string("Title должен содержать максимум ") + c.written)
        << c.limit;
  }
}

TEST(Translator, EveryRuleHasARussianMessage) {
  const struct {
    FieldError failure;
    const char* message;
  } cases[] = {
      {Failure("required", "", Kind::String), "Title обязательное поле"},
      {Failure("required", "", Kind::Bool), "Title обязательное поле"},
      {Failure("max", "255", Kind::String), "Title должен содержать максимум 255 символов"},
      {Failure("max", "1000", Kind::Int64), "Title должен быть меньше или равен 1\u00A0000"},
      {Failure("min", "3", Kind::String), "Title должен содержать минимум 3 символа"},
      {Failure("min", "-2", Kind::Int64), "Title должен быть больше или равен -2"},
      {Failure("len", "1", Kind::String), "Title должен содержать ровно 1 символ"},
      {Failure("len", "7", Kind::Int64), "Title должен быть равен 7"},
      {Failure("uri", "", Kind::String), "Title должен быть URI"},
      {Failure("url", "", Kind::String), "Title должен быть URL"},
      {Failure("email", "", Kind::String), "Title должен быть адресом электронной почты"},
      {Failure("oneof", "red green", Kind::String), "Title должен быть одним из [red green]"},
      {Failure("notblank", "", Kind::String), "Title обязательное поле"},
      {Failure("slug", "", Kind::String), "Title содержит недопустимые символы"},
      {Failure("utf8", "", Kind::String), "Title содержит недопустимые символы"},
      {Failure("excludes", "%", Kind::String), "Title не должен содержать «%»"},
  };
  const validate::Translator trans = Russian();
  for (const auto& c : cases) {
    EXPECT_EQ(trans.Translate(c.failure), c.message) << c.failure.Tag;
  }
}

// Two cases end in the same fallback: a locale with nothing registered, and a registered one that
// meets a tag it has no message for.
TEST(Translator, WithoutMessagesGivesTheUntranslatedText) {
  auto trans = validate::Translator::ForLocale("ru");
  ASSERT_TRUE(trans.has_value());
  EXPECT_EQ(trans->Translate(Failure("required", "", Kind::String)), "Form.Title: rule \"required\" failed");
  EXPECT_EQ(Russian().Translate(Failure("custom", "", Kind::String)), "Form.Title: rule \"custom\" failed");
}

TEST(Translator, RegistrationFailures) {
  const validate::Validator v;

  auto english = validate::Translator::ForLocale("en");
  ASSERT_TRUE(english.has_value());
  // The language of the messages has to match the translator's locale.
  auto wrong_language = validate::RegisterRussianMessages(v, *english);
  ASSERT_FALSE(wrong_language.has_value());
  EXPECT_EQ(wrong_language.error().Text(), "validate: messages for \"ru\" cannot serve locale en");

  validate::Translator twice = Russian();
  auto again = validate::RegisterRussianMessages(v, twice);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().Text(), "validate: messages already registered for locale ru");

  static constexpr std::array kOnlyRequired{validate::Message{
      "required", validate::Applies::Any, "{0} обязательное поле", validate::ParamStyle::None}};
  // The table covers only "required", yet the error names "max": registration compares the table
  // with the rules of the validator.
  const validate::MessageTable incomplete{"ru", kOnlyRequired, {}};
  auto fresh = validate::Translator::ForLocale("ru");
  ASSERT_TRUE(fresh.has_value());
  auto missing = fresh->Register(v, incomplete);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(), "validate: no message for rule \"max\"");

  EXPECT_FALSE(validate::Translator::ForLocale("").has_value());
}

TEST(Translator, SharesOneLocaleAcrossTranslators) {
  auto first = validate::Translator::ForLocale("ru");
  auto second = validate::Translator::ForLocale("ru");
  ASSERT_TRUE(first.has_value() && second.has_value());
  // Compares addresses, not contents: both translators must refer to the same locale object.
  EXPECT_EQ(&first->Locale(), &second->Locale());
  EXPECT_EQ(first->Language(), "ru");
}

}  // namespace
