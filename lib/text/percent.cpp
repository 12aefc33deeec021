/*
 * Escaping turns each byte outside the unreserved set into three, and decoding checks and reverses
 * such triples. The span overload does the decoding, and the string overload supplies its buffer
 * and trims it.
 */
#include "lib/text/percent.h"

#include <cassert>

#include "lib/text/ascii.h"

namespace text {
namespace {

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

}  // namespace

std::string EscapePathSegment(std::string_view segment) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(segment.size());
  for (const char ch : segment) {
    // Unsigned, so that both table indexes stay within 0 to 15: byte 0xE9 gives 14 and 9, hence
    // "%E9".
    const auto c = static_cast<unsigned char>(ch);
    if (Unreserved(c)) {
      escaped += ch;
    } else {
      escaped += '%';
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0xF];
    }
  }
  return escaped;
}

std::optional<std::size_t> PercentDecode(std::string_view escaped, std::span<char> out) {
  assert(out.size() >= escaped.size());
  std::size_t written = 0;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c == '%') {
      // Checked before the two digits are read: in "a%4" only two bytes remain at the "%", so
      // decoding fails.
      if (escaped.size() - i < 3) return std::nullopt;
      const int high = HexDigit(escaped[i + 1]);
      const int low = HexDigit(escaped[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    out[written++] = c;
  }
  return written;
}

std::optional<std::string> PercentDecode(std::string_view escaped) {
  std::string decoded(escaped.size(), '\0');
  const std::optional<std::size_t> size = PercentDecode(escaped, decoded);
  if (!size) return std::nullopt;
  decoded.resize(*size);
  return decoded;
}

}  // namespace text
