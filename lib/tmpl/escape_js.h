#pragma once

// Escapers for JavaScript: values become literals (JSON with the HTML
// specials, U+2028 and U+2029 escaped), text inside strings and regular
// expressions is escaped for them. Each appends its result to `out`.

#include <string>
#include <string_view>

#include "lib/tmpl/value.h"

namespace tmpl {

void JsValue(const Value& v, std::string& out);
void EscapeJsString(std::string_view s, std::string& out);
void EscapeJsRegexp(std::string_view s, std::string& out);
// The js function: backslash escapes for quotes, \uXXXX for the rest.
void JsEscapeText(std::string_view s, std::string& out);

// Decodes one UTF-8 sequence at s[i] and advances i; invalid bytes give
// U+FFFD and advance by one.
char32_t DecodeUtf8(std::string_view s, std::size_t& i);

}  // namespace tmpl
