#pragma once

// Reading "type/subtype; name=value" headers (Content-Type, Content-Disposition).

#include <string>
#include <string_view>

namespace http::detail {

// The lowered type before any parameter, blanks trimmed ("Text/HTML; x" -> "text/html").
std::string MediaTypeOf(std::string_view header);

// As MediaTypeOf, with a vendor suffix folded into the subtype, so that
// "application/vnd.api+json" reads as "application/json".
std::string BodyMediaType(std::string_view content_type);

// The value of parameter `name` (any case), unquoted; empty when absent.
// `present` (when given) tells an absent parameter from an empty one.
std::string MediaTypeParam(std::string_view header, std::string_view name, bool* present = nullptr);

}  // namespace http::detail
