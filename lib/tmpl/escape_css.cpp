/*
 * Makes text fit for CSS in two ways. FilterCssValue decodes a bare value and lets it through
 * whole or replaces it with the blocked marker, while EscapeCssString keeps all text but writes
 * special characters as CSS escapes. The string escaper finds its bytes with a scanner set and
 * looks up their replacements in a table; the two are checked against each other at compile time.
 */
#include "lib/tmpl/escape_css.h"

#include <array>

#include "lib/tmpl/ascii.h"
#include "lib/tmpl/escape_html.h"
#include "lib/tmpl/literal.h"
#include "lib/tmpl/scan.h"

namespace tmpl {
namespace {

using ascii::HexValue;
using ascii::IsHex;
bool IsCssSpace(char c) { return ascii::IsSpace(c); }
bool IsNmchar(unsigned char c) { return c == '-' || c == '_' || ascii::IsAlnum(static_cast<char>(c)); }

// Drops at most one whitespace character, the one that ends a hex escape; "\r\n" counts as one.
std::string_view SkipCssSpace(std::string_view s) {
  if (s.starts_with("\r\n")) return s.substr(2);
  if (!s.empty() && IsCssSpace(s[0])) return s.substr(1);
  return s;
}

constexpr std::array<std::string_view, 128> MakeTable() {
  std::array<std::string_view, 128> t{};
  t[0] = "\\0";
  t['\t'] = "\\9";
  t['\n'] = "\\a";
  t['\f'] = "\\c";
  t['\r'] = "\\d";
  // HTML specials as hex, so the result also fits in attributes.
  t['"'] = "\\22";
  t['&'] = "\\26";
  t['\''] = "\\27";
  t['('] = "\\28";
  t[')'] = "\\29";
  t['+'] = "\\2b";
  t['/'] = "\\2f";
  t[':'] = "\\3a";
  t[';'] = "\\3b";
  t['<'] = "\\3c";
  t['>'] = "\\3e";
  t['\\'] = "\\\\";
  t['{'] = "\\7b";
  t['}'] = "\\7d";
  return t;
}
constexpr auto kCssString = MakeTable();
constexpr scan::ByteSet<19, 0> kCssStringSet{
    {0, '\t', '\n', '\f', '\r', '"', '&', '\'', '(', ')', '+', '/', ':', ';', '<', '>', '\\', '{', '}'}, {}};
// A byte in the table but not in the set would pass unescaped, so a change to one must be made in
// both.
static_assert(scan::MatchesTable(kCssString, kCssStringSet));

}  // namespace

std::string DecodeCss(std::string_view s) {
  if (s.find('\\') == std::string_view::npos) return std::string(s);
  std::string out;
  while (!s.empty()) {
    std::size_t i = s.find('\\');
    if (i == std::string_view::npos) i = s.size();
    out.append(s.substr(0, i));
    s.remove_prefix(i);
    // Nothing is left, or only a lone backslash at the end, which is dropped.
    if (s.size() < 2) break;
    if (IsHex(s[1])) {
      std::size_t j = 2;
      while (j < s.size() && j < 7 && IsHex(s[j])) ++j;
      char32_t r = 0;
      for (std::size_t k = 1; k < j; ++k) r = r * 16 + static_cast<char32_t>(HexValue(s[k]));
      // Six digits can exceed the Unicode range. The last digit is then given back as text:
      // "\110000" becomes U+11000 followed by "0".
      if (r > 0x10FFFF) r /= 16, --j;
      if (r == 0 || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
      AppendUtf8(out, r);
      s = SkipCssSpace(s.substr(j));  // "\A B" is a newline and "B"
    } else {
      out += s[1];  // "\\" is "\" and "\"" is '"'
      s.remove_prefix(2);
    }
  }
  return out;
}

void FilterCssValue(std::string_view s, std::string& out) {
  // Decoding comes first so that an escape cannot hide a character from the checks: "\28" is seen
  // as "(" and blocked. The decoded text is also what gets written.
  std::string decoded = DecodeCss(s);
  // The letters and digits in order, lower-cased: "expression" and
  // "mozbinding" in them run script in old browsers.
  std::string id;
  for (std::size_t i = 0; i < decoded.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(decoded[i]);
    switch (c) {
      case 0:
      case '"':
      case '\'':
      case '(':
      case ')':
      case '/':
      case ';':
      case '@':
      case '[':
      case '\\':
      case ']':
      case '`':
      case '{':
      case '}':
      case '<':
      case '>':
        out.append(kBlocked);
        return;
      case '-':
        if (i != 0 && decoded[i - 1] == '-') {  // "<!--" or "-->"
          out.append(kBlocked);
          return;
        }
        // A single hyphen is allowed but left out of id, so "-moz-binding" is collected as
        // "mozbinding". Spaces and other skipped characters likewise do not split a word.
        break;
      default:
        if (IsNmchar(c)) id += ascii::Lower(static_cast<char>(c));
    }
  }
  if (id.find("expression") != std::string::npos || id.find("mozbinding") != std::string::npos) {
    out.append(kBlocked);
    return;
  }
  out.append(decoded);
}

void EscapeCssString(std::string_view s, std::string& out) {
  std::size_t written = 0;
  for (std::size_t i = scan::Find<kCssStringSet>(s, 0); i < s.size();
       i = scan::Find<kCssStringSet>(s, i + 1)) {
    auto c = static_cast<unsigned char>(s[i]);
    // Copies the untouched run since the last replaced byte.
    out.append(s.data() + written, i - written);
    out.append(kCssString[c]);
    written = i + 1;
    // A hex escape swallows a following hex digit or space; end it with one.
    bool next_needs_space = i + 1 == s.size() || IsHex(s[i + 1]) || IsCssSpace(s[i + 1]);
    // "<a" becomes "\3c a"; without the space it would read as the single escape \3ca. At the end
    // of the input the space is added too, as the text that follows is not known here. The doubled
    // backslash is no hex escape and needs none.
    if (c != '\\' && next_needs_space) out += ' ';
  }
  out.append(s.data() + written, s.size() - written);
}

}  // namespace tmpl
