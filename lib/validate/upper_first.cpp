/*
 * Decodes the first code point with ICU, upper-cases it alone and appends the remaining bytes
 * untouched.
 */
#include "lib/validate/upper_first.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace validate {

std::string UpperFirst(std::string_view text) {
  if (text.empty()) return std::string(text);
  int32_t end = 0;
  UChar32 first = 0;
  U8_NEXT(text.data(), end, static_cast<int32_t>(text.size()), first);
  if (first < 0) return std::string(text);
  std::string out;
  // The root locale maps "i" to "I" whatever the process's default locale.
  icu::UnicodeString(first).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  out.append(text.substr(static_cast<std::size_t>(end)));
  return out;
}

}  // namespace validate
