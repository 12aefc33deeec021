#include "internal/helpers/validate.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace helpers {
namespace {

// `text` with its first code point in upper case (ICU's full case mapping,
// so one code point may become several); the rest is left as it is.
std::string UpperFirst(const std::string& text) {
  if (text.empty()) return text;
  int32_t end = 0;
  UChar32 first = 0;
  U8_NEXT(text.data(), end, static_cast<int32_t>(text.size()), first);
  if (first < 0) return text;
  std::string out;
  icu::UnicodeString(first).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  out.append(text, static_cast<std::size_t>(end));
  return out;
}

}  // namespace

std::map<std::string, std::string> FormatValidateErrors(const validate::ValidationErrors& errors,
                                                        const validate::Translator& trans) {
  std::map<std::string, std::string> messages;
  for (const validate::FieldError& failure : errors) {
    messages.insert_or_assign(failure.Namespace, UpperFirst(trans.Translate(failure)));
  }
  return messages;
}

}  // namespace helpers
