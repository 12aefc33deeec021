/*
 * Takes apart header values of the form "type; name=value". The type functions cut at the first
 * semicolon and work on a lowered copy, while the parameter lookup walks from semicolon to
 * semicolon and stops at the first matching name.
 */
#include "lib/http/detail/media_type.h"

#include "lib/text/ascii.h"

namespace http::detail {

std::string MediaTypeOf(std::string_view header) {
  return text::AsciiLower(text::TrimBlanks(header.substr(0, header.find(';'))));
}

std::string BodyMediaType(std::string_view content_type) {
  std::string media = MediaTypeOf(content_type);
  std::size_t plus = media.rfind('+');
  std::size_t slash = media.find('/');
  // A plus before the slash is no suffix, so the type stays as it is. "image/svg+xml" gets past
  // this test and becomes "image/xml".
  if (plus == std::string::npos || slash == std::string::npos || plus < slash) return media;
  return media.substr(0, slash + 1) + media.substr(plus + 1);
}

std::string MediaTypeParam(std::string_view header, std::string_view name, bool* present) {
  if (present) *present = false;
  std::size_t semi = header.find(';');
  while (semi != std::string_view::npos) {
    std::string_view rest = header.substr(semi + 1);
    std::size_t eq = rest.find('=');
    std::size_t next_semi = rest.find(';');
    // A piece with no "=" of its own is skipped, or it would swallow the name of the next
    // parameter.
    if (eq == std::string_view::npos || (next_semi != std::string_view::npos && next_semi < eq)) {
      semi = next_semi == std::string_view::npos ? next_semi : semi + 1 + next_semi;
      continue;
    }
    std::string_view key = text::TrimBlanks(rest.substr(0, eq));
    std::string_view after = rest.substr(eq + 1);
    while (!after.empty() && (after.front() == ' ' || after.front() == '\t')) after.remove_prefix(1);
    std::string value;
    std::size_t consumed = 0;
    if (after.starts_with('"')) {
      // quoted-string with backslash escapes
      std::size_t i = 1;
      for (; i < after.size() && after[i] != '"'; ++i) {
        if (after[i] == '\\' && i + 1 < after.size()) ++i;
        value.push_back(after[i]);
      }
      consumed = i < after.size() ? i + 1 : i;
    } else {
      std::size_t end = after.find(';');
      value = std::string(text::TrimBlanks(after.substr(0, end)));
      consumed = end == std::string_view::npos ? after.size() : end;
    }
    if (text::EqualsIgnoreCase(key, name)) {
      if (present) *present = true;
      return value;
    }
    // `after` is a view into `header`, so the pointer difference is its offset there. Searching
    // past the consumed value keeps a quoted semicolon from starting a parameter: in `t; a="x;y";
    // b=z` the value starts at 5 and takes 5 bytes, so the search resumes at 10.
    std::size_t offset = static_cast<std::size_t>(after.data() - header.data()) + consumed;
    semi = header.find(';', offset);
  }
  return {};
}

}  // namespace http::detail
