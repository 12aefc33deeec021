#include "lib/search/plain_text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "lib/search/detail/entities.h"
#include "lib/search/detail/text.h"

namespace search {
namespace {

using detail::kReplacement;

// Elements that sit inside a line of text: their tags join the words on
// either side ("wo<b>rd</b>" is one word). Every other tag parts them.
constexpr std::array<std::string_view, 30> kInline = {
    "a",     "abbr", "b",      "bdi",    "bdo", "big", "cite", "code", "data", "del",
    "dfn",   "em",   "font",   "i",      "ins", "kbd", "mark", "q",    "s",    "samp",
    "small", "span", "strike", "strong", "sub", "sup", "time", "tt",   "u",    "var"};

// Elements whose content is not shown as text.
constexpr std::array<std::string_view, 3> kHidden = {"script", "style", "template"};

// What the references &#128; to &#159; stand for: browsers read them as
// Windows-1252, as old editors meant them (0 where that has no character).
constexpr std::array<char32_t, 32> kWindows1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view s, std::size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (AsciiLower(s[at + i]) != prefix[i]) return false;
  return true;
}

// The plain text as it is written: white space squeezed, invisible
// characters dropped.
class Out {
 public:
  void Char(char32_t ch) {
    if (detail::IsSpace(ch)) {
      Break();
      return;
    }
    if (detail::IsInvisible(ch)) return;
    if (pendingSpace_ && !text_.empty()) text_ += ' ';
    pendingSpace_ = false;
    detail::AppendUtf8(text_, ch);
  }
  void Break() { pendingSpace_ = true; }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
  bool pendingSpace_ = false;
};

// A character reference at `html[at]` ("&..."): the character and the
// bytes it took, or nothing when it is a plain "&".
struct Reference {
  char32_t ch = 0;
  std::size_t size = 0;
};

Reference ReadReference(std::string_view html, std::size_t at) {
  std::size_t i = at + 1;
  if (i < html.size() && html[i] == '#') {
    ++i;
    const bool hex = i < html.size() && (html[i] == 'x' || html[i] == 'X');
    if (hex) ++i;
    const std::size_t digitsAt = i;
    std::uint32_t value = 0;
    for (; i < html.size(); ++i) {
      const char c = html[i];
      int digit = -1;
      if (c >= '0' && c <= '9')
        digit = c - '0';
      else if (hex && c >= 'a' && c <= 'f')
        digit = c - 'a' + 10;
      else if (hex && c >= 'A' && c <= 'F')
        digit = c - 'A' + 10;
      if (digit < 0) break;
      if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    if (i == digitsAt) return {};
    if (i < html.size() && html[i] == ';') ++i;
    char32_t ch = value;
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
      ch = kReplacement;
    else if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0)
      ch = kWindows1252[value - 0x80];
    return {ch, i - at};
  }
  constexpr std::size_t kLongestName = 8;  // "thetasym"
  std::size_t end = i;
  while (end < html.size() && end - i <= kLongestName &&
         (IsAsciiAlpha(html[end]) || (html[end] >= '0' && html[end] <= '9')))
    ++end;
  if (end == i || end >= html.size() || html[end] != ';') return {};
  const auto ch = detail::NamedEntity(html.substr(i, end - i));
  if (!ch) return {};
  return {*ch, end + 1 - at};
}

// The end of the tag that starts at `html[at]` (just past its ">"), quoted
// attribute values skipped, or the end of the text.
std::size_t TagEnd(std::string_view html, std::size_t at) {
  char quote = 0;
  char last = 0;  // the last character outside quotes that was not a blank
  for (std::size_t i = at + 1; i < html.size(); ++i) {
    const char c = html[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if ((c == '"' || c == '\'') && last == '=') {
      quote = c;
    } else if (c == '>') {
      return i + 1;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') {
      last = c;
    }
  }
  return html.size();
}

template <std::size_t N>
bool IsOneOf(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string PlainText(std::string_view html) {
  Out out;
  std::size_t i = 0;
  while (i < html.size()) {
    const char c = html[i];
    if (c == '&') {
      const Reference ref = ReadReference(html, i);
      if (ref.size > 0) {
        out.Char(ref.ch);
        i += ref.size;
        continue;
      }
    } else if (c == '<') {
      if (html.substr(i, 4) == "<!--") {
        const std::size_t close = html.find("-->", i + 4);
        i = close == std::string_view::npos ? html.size() : close + 3;
        continue;
      }
      const bool closing = i + 1 < html.size() && html[i + 1] == '/';
      const std::size_t nameAt = i + (closing ? 2 : 1);
      if (nameAt < html.size() && IsAsciiAlpha(html[nameAt])) {
        std::string name;
        for (std::size_t k = nameAt;
             k < html.size() && (IsAsciiAlpha(html[k]) || (html[k] >= '0' && html[k] <= '9')); ++k)
          name += AsciiLower(html[k]);
        i = TagEnd(html, i);
        if (!IsOneOf(kInline, name)) out.Break();
        if (!closing && IsOneOf(kHidden, name)) {
          // Everything up to the element's end tag is hidden.
          const std::string endTag = "</" + name;
          std::size_t k = i;
          while (k < html.size() && !(html[k] == '<' && StartsWithNoCase(html, k, endTag))) ++k;
          i = k < html.size() ? TagEnd(html, k) : html.size();
        }
        continue;
      }
      if (!closing && i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
        // A doctype, CDATA or processing instruction: nothing a reader sees.
        i = TagEnd(html, i);
        continue;
      }
    }
    const detail::Decoded d = detail::Decode(html.substr(i));
    out.Char(d.ch);
    i += d.size;
  }
  return out.Take();
}

}  // namespace search
