/*
 * Classifies single characters by ASCII range and narrows views in place, without allocating.
 */
#include "lib/http/detail/text.h"

namespace http::detail {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // For 'c': 2 + 10 = 12.
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The result still points into the caller's bytes.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace http::detail
