#pragma once

// Escapers for CSS: values outside strings pass only when they cannot
// break out of a declaration or run script; text inside CSS strings and
// url(...) is hex-escaped. Each appends its result to `out`.

#include <string>
#include <string_view>

namespace tmpl {

void FilterCssValue(std::string_view s, std::string& out);
void EscapeCssString(std::string_view s, std::string& out);

// Decodes CSS escapes ("\22", "\\").
std::string DecodeCss(std::string_view s);

}  // namespace tmpl
