/*
 * Turns the source spelling of strings, character constants and numbers into values, and writes
 * code points as UTF-8. Strings and character constants share one escape decoder, which appends
 * bytes to a string and moves the caller's index past what it read. An escaped character constant
 * is therefore decoded to bytes first and then read back as a single code point. No state is kept
 * between calls, and bad input comes back as an error value.
 */
#include "lib/tmpl/literal.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "lib/text/ascii.h"

namespace tmpl {
namespace {

using text::HexDigit;

// Decodes one escape after a backslash at s[i]; advances i past it.
error::Expected<void> Escape(std::string_view s, std::size_t& i, char quote, std::string& out) {
  // A backslash that ends the body has nothing to escape.
  if (i >= s.size()) return error::Fail("invalid syntax");
  char c = s[i++];
  // Takes exactly the given number of digits: \x414 is the byte 0x41 followed by a plain "4", and
  // \x4 before a non-digit fails.
  auto hex = [&](int digits) -> error::Expected<char32_t> {
    char32_t v = 0;
    for (int k = 0; k < digits; ++k) {
      if (i >= s.size() || HexDigit(s[i]) < 0) return error::Fail("invalid syntax");
      v = v * 16 + static_cast<char32_t>(HexDigit(s[i++]));
    }
    return v;
  };
  switch (c) {
    case 'a':
      out += '\a';
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'n':
      out += '\n';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'v':
      out += '\v';
      return {};
    case '\\':
      out += '\\';
      return {};
    case 'x': {
      ERROR_TRY_ASSIGN(const char32_t v, hex(2));
      out += static_cast<char>(v);
      return {};
    }
    case 'u':
    case 'U': {
      ERROR_TRY_ASSIGN(const char32_t v, hex(c == 'u' ? 4 : 8));
      // Surrogates and values above 0x10FFFF are not characters and have no valid UTF-8 form.
      if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return error::Fail("invalid syntax");
      AppendUtf8(out, v);
      return {};
    }
    default:
      // Octal needs three digits, the first already in c: \101 gives 1*64 + 0*8 + 1 = 65, "A".
      // \400 would be 256, which does not fit a byte.
      if (c >= '0' && c <= '7') {
        int v = c - '0';
        for (int k = 0; k < 2; ++k) {
          if (i >= s.size() || s[i] < '0' || s[i] > '7') return error::Fail("invalid syntax");
          v = v * 8 + (s[i++] - '0');
        }
        if (v > 255) return error::Fail("invalid syntax");
        out += static_cast<char>(v);
        return {};
      }
      // Only the quote that encloses the literal may be escaped, so \" fails in a character
      // constant and \' fails in a string.
      if (c == quote) {
        out += c;
        return {};
      }
      return error::Fail("invalid syntax");
  }
}

// Decodes one UTF-8 sequence at s[i] (the bytes are taken as they are).
char32_t DecodeOne(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte tells how many continuation bytes follow, and the mask keeps its payload bits.
  // For C3 A9, extra is 1, C3 & 1F is 3, and 3 << 6 | 29 gives E9.
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  char32_t v = extra == 0 ? c : c & (0x3F >> extra);
  ++i;
  for (int k = 0; k < extra && i < s.size(); ++k) v = (v << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return v;
}

}  // namespace

// Each continuation byte carries six bits, and the lead byte takes the rest: U+20AC becomes E2 82
// AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

error::Expected<std::string> UnquoteString(std::string_view q) {
  if (q.size() < 2) return error::Fail("invalid syntax");
  std::string_view body = q.substr(1, q.size() - 2);
  std::string out;
  // The opening quote alone picks between raw and escaped reading; the last byte is cut off
  // without a look at it.
  if (q.front() == '`') {
    for (char c : body) {
      if (c != '\r') out += c;  // raw strings drop carriage returns
    }
    return out;
  }
  for (std::size_t i = 0; i < body.size();) {
    if (body[i] != '\\') {
      out += body[i++];
      continue;
    }
    ++i;
    ERROR_TRY(Escape(body, i, '"', out));
  }
  return out;
}

error::Expected<Number> UnquoteChar(std::string_view q) {
  std::string_view body = q.substr(1, q.size() - 2);
  if (body.empty()) return error::Fail("malformed character constant: " + std::string(q));
  std::size_t i = 0;
  char32_t value;
  if (body[0] == '\\') {
    std::string decoded;
    i = 1;
    auto ok = Escape(body, i, '\'', decoded);
    if (!ok) return error::Fail("malformed character constant: " + std::string(q));
    std::size_t j = 0;
    value = DecodeOne(decoded, j);
  } else {
    value = DecodeOne(body, i);
  }
  // One code point or escape must use up the whole body: 'ab' leaves i at 1 of 2 and is refused.
  if (i != body.size()) return error::Fail("malformed character constant: " + std::string(q));
  return Number{false, static_cast<std::int64_t>(value), 0};
}

error::Expected<Number> ParseNumber(std::string_view text) {
  std::string digits;
  for (char c : text) {
    // Underscores are dropped wherever they stand, so 1_000 reads as 1000; the error messages
    // still quote the original text.
    if (c != '_') digits += c;
  }
  std::string_view s = digits;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  auto bad = [&] { return error::Fail("bad number syntax: " + std::string(text)); };
  if (s.empty()) return bad();
  int base = 10;
  // A leading zero alone also means octal: 0755 is 493, and 08 fails on its digit. A lone "0" and
  // numbers like 0.5 stay decimal.
  if (s.size() > 1 && s[0] == '0') {
    char p = s[1];
    if (p == 'x' || p == 'X')
      base = 16, s.remove_prefix(2);
    else if (p == 'o' || p == 'O')
      base = 8, s.remove_prefix(2);
    else if (p == 'b' || p == 'B')
      base = 2, s.remove_prefix(2);
    else if (s.find_first_of(".eE") == std::string_view::npos)
      base = 8, s.remove_prefix(1);
  }
  if (s.empty()) return bad();
  // Looking for "e" only in base 10 keeps 0x1e an integer, 30.
  if (base == 10 && s.find_first_of(".eE") != std::string_view::npos) {
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(d)) return bad();
    return Number{true, 0, negative ? -d : d};
  }
  std::uint64_t u = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), u, base);
  if (ec != std::errc() || end != s.data() + s.size()) return bad();
  // The negative range reaches one further: a magnitude of 2^63 is accepted only after a minus
  // sign.
  if (u > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0))
    return error::Fail("number out of range: " + std::string(text));
  // Negating while still unsigned avoids signed overflow for that lowest value.
  std::int64_t v = negative ? static_cast<std::int64_t>(0 - u) : static_cast<std::int64_t>(u);
  return Number{false, v, 0};
}

}  // namespace tmpl
