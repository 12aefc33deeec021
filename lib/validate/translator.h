#pragma once

#include <span>
#include <string>
#include <string_view>

#include "lib/error/error.h"
#include "lib/validate/field_error.h"

namespace validate {

class Validator;

// What a message's "{1}" shows: nothing, the parameter as written, the
// parameter as a number of the locale, or that number followed by a unit
// word in the plural form the locale's cardinal rules choose for it.
enum class ParamStyle { None, Raw, Number, Count };

// Which failed fields a message is for: any kind, texts only or numbers only.
enum class Applies { Any, Text, Number };

// One message: "{0}" is the field's declared name, "{1}" the parameter.
struct Message {
  std::string_view rule;
  Applies applies;
  std::string_view text;
  ParamStyle param;
};

// The unit word patterns by CLDR plural category; "{0}" is the number.
// An empty form falls back to `other`.
struct PluralForms {
  std::string_view zero, one, two, few, many, other;
};

// A locale's messages for the validator's rules. Tables are static data:
// a translator keeps a pointer to the one registered on it.
struct MessageTable {
  std::string_view language;  // "ru"
  std::span<const Message> messages;
  PluralForms count;  // the unit of ParamStyle::Count ("символ", ...)
};

namespace detail {
struct LocaleData;
}

// Translator renders field failures as messages of one locale. The locale's
// ICU data (plural rules, number format) is loaded once per process and
// shared read-only, so making a translator per request costs a map lookup;
// a translator is a small value, and const use is safe from many threads.
class Translator {
 public:
  // The translator for `locale` (a name such as "ru"), without messages.
  static error::Expected<Translator> ForLocale(std::string_view locale);

  const std::string& Locale() const;
  const std::string& Language() const;

  // Registers `table` for the rules of `v`. Fails when the table is for
  // another language, lacks a message for one of v's rules, or when messages
  // are registered already. `table` must outlive the translator.
  error::Expected<void> Register(const Validator& v, const MessageTable& table);

  // The message for `failure`; its untranslated text when no message fits.
  std::string Translate(const FieldError& failure) const;

 private:
  explicit Translator(const detail::LocaleData* data) : data_(data) {}

  // `decimal` ("1.5") written as a number of the locale ("1,5"), followed by
  // the unit form its plural category takes; a text that is not a number is
  // used as it is, with the `other` form.
  std::string Count(std::string_view decimal, const PluralForms& forms) const;

  const detail::LocaleData* data_;  // process lifetime
  const MessageTable* messages_ = nullptr;
};

}  // namespace validate
