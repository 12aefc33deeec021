#pragma once

#include <string_view>

namespace models {

// The rule text of a field that holds a URL slug (a tag's, later an
// article's): present and not only blanks ("required"'s message either way),
// usable as one path segment as it is, and within the column's 255 characters.
inline constexpr std::string_view kSlugRules = "required,notblank,slug,max=255";

}  // namespace models
