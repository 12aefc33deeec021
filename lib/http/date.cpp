/*
 * Offers the date formatting and parsing of detail to code outside that namespace.
 */
#include "lib/http/date.h"

#include "lib/http/detail/http_date.h"

namespace http {

std::string FormatHttpDate(std::time_t t) { return detail::FormatHttpDate(t); }

std::optional<std::time_t> ParseHttpDate(std::string_view text) { return detail::ParseHttpDate(text); }

}  // namespace http
