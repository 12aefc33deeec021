#include "lib/text/trim.h"

#include <cstdint>

namespace text {
namespace {

bool IsSpace(char32_t c) {
  switch (c) {
    case U' ':
    case U'\t':
    case U'\n':
    case U'\v':
    case U'\f':
    case U'\r':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the well-formed UTF-8 sequence at the start of s. Returns its
// length, or 0 when s does not start with one (such bytes are never space).
std::size_t DecodeFront(std::string_view s, char32_t& c) {
  auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  if (s.empty()) return 0;
  if (b(0) < 0x80) {
    c = b(0);
    return 1;
  }
  std::size_t len = b(0) >= 0xF0 ? 4 : b(0) >= 0xE0 ? 3 : b(0) >= 0xC0 ? 2 : 0;
  if (len == 0 || s.size() < len) return 0;
  c = b(0) & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i) & 0x3F);
  }
  return len;
}

// Finds the start of the last UTF-8 sequence of s and decodes it.
std::size_t DecodeBack(std::string_view s, char32_t& c) {
  for (std::size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    std::size_t start = s.size() - len;
    if ((static_cast<std::uint8_t>(s[start]) & 0xC0) != 0x80) {
      return DecodeFront(s.substr(start), c) == len ? len : 0;
    }
  }
  return 0;
}

}  // namespace

std::string_view TrimSpace(std::string_view s) {
  char32_t c = 0;
  while (std::size_t n = DecodeFront(s, c)) {
    if (!IsSpace(c)) break;
    s.remove_prefix(n);
  }
  while (std::size_t n = DecodeBack(s, c)) {
    if (!IsSpace(c)) break;
    s.remove_suffix(n);
  }
  return s;
}

}  // namespace text
