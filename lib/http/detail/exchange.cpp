/*
 * Looks up and edits header lists by linear scan, comparing names without regard to case and
 * keeping the order of the other headers.
 */
#include "lib/http/detail/exchange.h"

#include "lib/text/ascii.h"

namespace http::detail {

// The view points into `headers` and ends with any change to that entry. A header with an empty
// value looks the same as an absent one.
std::string_view FindHeader(const Headers& headers, std::string_view name) {
  for (const Header& h : headers) {
    if (text::EqualsIgnoreCase(h.name, name)) return h.value;
  }
  return {};
}

void SetHeader(Headers& headers, std::string_view name, std::string_view value) {
  // Removal comes first, so `name` and `value` must not point into `headers`. The new header goes
  // to the end of the list.
  RemoveHeader(headers, name);
  headers.push_back(Header{std::string(name), std::string(value)});
}

void AppendHeader(Headers& headers, std::string_view name, std::string_view value) {
  for (Header& h : headers) {
    if (text::EqualsIgnoreCase(h.name, name)) {
      // Empty values are not joined, which avoids stray commas: "Accept" with "Origin" gives
      // "Accept, Origin", but "" with "Origin" gives just "Origin".
      if (h.value.empty()) {
        h.value = value;
      } else if (!value.empty()) {
        h.value.append(", ").append(value);
      }
      return;
    }
  }
  headers.push_back(Header{std::string(name), std::string(value)});
}

void RemoveHeader(Headers& headers, std::string_view name) {
  std::erase_if(headers, [&](const Header& h) { return text::EqualsIgnoreCase(h.name, name); });
}

}  // namespace http::detail
