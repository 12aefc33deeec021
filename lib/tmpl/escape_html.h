#pragma once

// Escapers for HTML text, RCDATA, attribute values and attribute names.
// Each appends its result to `out`. `trusted` marks program-vouched markup
// (tmpl::Html): kept in text, reduced to its text elsewhere.

#include <string>
#include <string_view>

namespace tmpl {

// What a filter writes in place of a value it refuses.
inline constexpr std::string_view kBlocked = "blocked";

void EscapeHtml(std::string_view s, bool trusted, std::string& out);
void EscapeRcdata(std::string_view s, bool trusted, std::string& out);
void EscapeAttr(std::string_view s, bool trusted, std::string& out);
void EscapeAttrUnquoted(std::string_view s, bool trusted, std::string& out);
// A dynamic attribute name: only plain lower-case alphanumeric names pass.
void FilterAttrName(std::string_view s, std::string& out);

// The text of markup with its tags and comments removed.
std::string StripTags(std::string_view html);

// Decodes character references (&amp; &#34; &#x22; and the common names).
std::string UnescapeHtml(std::string_view s);

}  // namespace tmpl
