/*
 * Renders failed rules as messages in one locale, using ICU for number formats and plural
 * categories. A translator holds a pointer to locale data from a process-wide cache and a pointer
 * to a message table, which must be registered before translations can use it. Translating finds
 * the first message that fits the failure, writes the parameter in that message's style and fills
 * the pattern. When there is no table or no fitting message, the failure's own plain text is
 * returned instead.
 */
#include "lib/validate/translator.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "lib/validate/validator.h"

namespace validate {
namespace detail {

// A locale's immutable ICU objects. LocalizedNumberFormatter is documented
// immutable and thread-safe; PluralRules is only read through const select,
// which ICU's own formatters also share across threads.
struct LocaleData {
  // The name as ICU normalises it, which can differ from the requested one: "ru-RU" becomes
  // "ru_RU".
  std::string name;
  std::string language;
  std::unique_ptr<icu::PluralRules> plural;
  icu::number::LocalizedNumberFormatter number;
};

}  // namespace detail

namespace {

using detail::LocaleData;

// Loads a locale's data on first request; entries live as long as the process.
error::Expected<const LocaleData*> LoadLocale(std::string_view name) {
  // Held for the whole load, so threads asking for a new locale at once do not load it twice.
  static std::mutex mutex;
  // The map is deliberately never destroyed, so pointers handed out stay valid even during static
  // destruction at exit. std::less<> lets find take a string_view without building a string.
  static auto& loaded = *new std::map<std::string, std::unique_ptr<LocaleData>, std::less<>>();
  const std::lock_guard lock(mutex);
  if (auto it = loaded.find(name); it != loaded.end()) return it->second.get();

  const std::string quoted = "locale \"" + std::string(name) + "\"";
  // ICU needs a null-terminated name, which a string_view does not promise, hence the temporary
  // string.
  const icu::Locale locale(std::string(name).c_str());
  if (name.empty() || locale.isBogus()) return error::Fail("validate: unknown " + quoted);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> plural(icu::PluralRules::forLocale(locale, status));
  if (U_FAILURE(status) || plural == nullptr) {
    return error::Fail("validate: no plural rules for " + quoted + ": " + u_errorName(status));
  }
  auto data =
      std::make_unique<LocaleData>(LocaleData{locale.getName(), locale.getLanguage(), std::move(plural),
                                              icu::number::NumberFormatter::withLocale(locale)});
  const LocaleData* result = data.get();
  // Only successful loads are stored, so a failed name is tried again next time. The key is the
  // name as requested, so two spellings of one locale get separate entries.
  loaded.emplace(std::string(name), std::move(data));
  return result;
}

// A number as the locale writes it, with the plural category it takes.
struct WrittenNumber {
  std::string text;
  icu::UnicodeString category;
};

// `decimal` ("1.5") written by the locale ("1,5"); nullopt for a text that is no number.
std::optional<WrittenNumber> WriteNumber(const LocaleData& data, std::string_view decimal) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::number::FormattedNumber formatted = data.number.formatDecimal(
      icu::StringPiece(decimal.data(), static_cast<int32_t>(decimal.size())), status);
  WrittenNumber written;
  if (U_SUCCESS(status)) formatted.toString(status).toUTF8String(written.text);
  // The category is chosen from the formatted number, so the unit word agrees with the digits
  // actually shown.
  if (U_SUCCESS(status)) written.category = data.plural->select(formatted, status);
  if (U_FAILURE(status)) return std::nullopt;
  return written;
}

// "other", an unrecognised category and a form left empty in the table all end at `forms.other`.
std::string_view FormFor(const PluralForms& forms, const icu::UnicodeString& category) {
  std::string_view form;
  if (category == u"zero") form = forms.zero;
  if (category == u"one") form = forms.one;
  if (category == u"two") form = forms.two;
  if (category == u"few") form = forms.few;
  if (category == u"many") form = forms.many;
  return form.empty() ? forms.other : form;
}

// `pattern` with every "{0}" replaced by `zero` and every "{1}" by `one`.
std::string Fill(std::string_view pattern, std::string_view zero, std::string_view one) {
  // A single pass over the pattern: inserted text is not scanned again, so a parameter that
  // contains "{0}" appears literally. Other bytes are copied one by one, which leaves UTF-8
  // sequences intact.
  std::string out;
  out.reserve(pattern.size() + zero.size() + one.size());
  while (!pattern.empty()) {
    if (pattern.starts_with("{0}") || pattern.starts_with("{1}")) {
      out += pattern[1] == '0' ? zero : one;
      pattern.remove_prefix(3);
    } else {
      out += pattern.front();
      pattern.remove_prefix(1);
    }
  }
  return out;
}

// A Bool field's failure fits only messages marked Any.
bool Fits(const Message& message, const FieldError& failure) {
  if (message.rule != failure.Tag) return false;
  switch (message.applies) {
    case Applies::Any:
      return true;
    case Applies::Text:
      return failure.Kind == fields::Kind::String;
    case Applies::Number:
      return failure.Kind == fields::Kind::Int64;
  }
  return false;
}

}  // namespace

error::Expected<Translator> Translator::ForLocale(std::string_view locale) {
  ERROR_TRY_ASSIGN(const LocaleData* data, LoadLocale(locale));
  return Translator(data);
}

const std::string& Translator::Locale() const { return data_->name; }

const std::string& Translator::Language() const { return data_->language; }

// The language is compared, not the full locale name, so a "ru" table also serves "ru_RU".
// Coverage is checked by rule name alone, whatever field kinds the messages apply to.
error::Expected<void> Translator::Register(const Validator& v, const MessageTable& table) {
  if (messages_ != nullptr)
    return error::Fail("validate: messages already registered for locale " + Locale());
  if (table.language != Language()) {
    return error::Fail("validate: messages for \"" + std::string(table.language) + "\" cannot serve locale " +
                       Locale());
  }
  for (std::string_view rule : v.Rules()) {
    const bool covered = std::any_of(table.messages.begin(), table.messages.end(),
                                     [&](const Message& m) { return m.rule == rule; });
    if (!covered) return error::Fail("validate: no message for rule \"" + std::string(rule) + "\"");
  }
  // Set only after every check has passed, so a failed registration leaves the translator as it
  // was.
  messages_ = &table;
  return {};
}

// With the Russian table, "255" falls in the category "many" and gives "255 символов".
std::string Translator::Count(std::string_view decimal, const PluralForms& forms) const {
  const std::optional<WrittenNumber> written = WriteNumber(*data_, decimal);
  if (!written) return Fill(forms.other, decimal, "");
  return Fill(FormFor(forms, written->category), written->text, "");
}

// A text field "Title" that fails "max=255" under the Russian table first gets the parameter "255
// символов", then becomes "Title должен содержать максимум 255 символов".
std::string Translator::Translate(const FieldError& failure) const {
  if (messages_ == nullptr) return failure.Text();
  const auto message = std::find_if(messages_->messages.begin(), messages_->messages.end(),
                                    [&](const Message& m) { return Fits(m, failure); });
  if (message == messages_->messages.end()) return failure.Text();

  std::string param;
  switch (message->param) {
    case ParamStyle::None:
      break;
    case ParamStyle::Raw:
      param = failure.Param;
      break;
    case ParamStyle::Number: {
      const std::optional<WrittenNumber> written = WriteNumber(*data_, failure.Param);
      // A parameter ICU cannot read as a number is shown as written, so the message is still
      // produced.
      param = written ? written->text : failure.Param;
      break;
    }
    case ParamStyle::Count:
      param = Count(failure.Param, messages_->count);
      break;
  }
  return Fill(message->text, failure.Field, param);
}

}  // namespace validate
