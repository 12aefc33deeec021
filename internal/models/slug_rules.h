#pragma once

#include <string_view>

namespace models {

// The rule text of a field that holds a URL slug (a tag's or an article's):
// present and not only blanks ("required"'s message either way), usable as
// one path segment as it is, without "%" (an address is looked up as sent
// and then percent-decoded, so a slug with "%" could read as another), and
// within the column's 255 characters. Cyrillic letters are fine.
inline constexpr std::string_view kSlugRules = "required,notblank,slug,excludes=%,max=255";

}  // namespace models
