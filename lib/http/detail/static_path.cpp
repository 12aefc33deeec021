/*
 * Turns a request path into a relative file path in two passes: percent escapes are decoded first,
 * then the result is split at slashes and rebuilt. Because decoding comes first, an escaped dot or
 * slash counts as a plain one: "/a/%2e%2e/b" gives "b".
 */
#include "lib/http/detail/static_path.h"

#include <vector>

#include "lib/http/detail/text.h"

namespace http::detail {

std::optional<std::string> CleanStaticPath(std::string_view path) {
  std::string decoded;
  decoded.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '%') {
      if (i + 2 >= path.size() || HexDigit(path[i + 1]) < 0 || HexDigit(path[i + 2]) < 0) return std::nullopt;
      c = static_cast<char>(HexDigit(path[i + 1]) * 16 + HexDigit(path[i + 2]));
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    decoded.push_back(c);
  }

  std::vector<std::string_view> segments;
  std::string_view rest(decoded);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // With nothing left to drop, ".." is ignored, so "/../x" gives "x".
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(seg);
  }
  std::string out;
  for (std::string_view seg : segments) {
    if (!out.empty()) out.push_back('/');
    out.append(seg);
  }
  return out;
}

}  // namespace http::detail
