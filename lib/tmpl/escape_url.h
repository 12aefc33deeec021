#pragma once

// Escapers for URLs: the scheme filter at the start of a URL, percent
// normalisation of the rest, query escaping, and srcset lists. Each
// appends its result to `out`.

#include <string>
#include <string_view>

namespace tmpl {

// What the URL filter writes in place of a URL with an unsafe scheme.
inline constexpr std::string_view kBlockedUrl = "#blocked";

// True unless the URL has a scheme other than http, https or mailto.
bool IsSafeUrl(std::string_view url);

void FilterUrl(std::string_view s, std::string& out);
// Percent-encodes what may not stand in a URL, keeping valid escapes and
// the reserved characters.
void NormalizeUrl(std::string_view s, std::string& out);
// Percent-encodes everything but the unreserved characters.
void EscapeUrlPart(std::string_view s, std::string& out);
// Filters and normalises each URL of an image candidate list.
void FilterSrcset(std::string_view s, std::string& out);
// Query escaping with "+" for spaces (the urlquery function).
void QueryEscape(std::string_view s, std::string& out);

}  // namespace tmpl
