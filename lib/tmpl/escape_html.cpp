/*
 * Escapes text for the places in HTML where it can land, and does the reverse for character
 * references. The escapers choose among four replacement tables, by whether spaces must be escaped
 * and whether existing references are kept, and Replace applies the chosen one. Markup flagged as
 * trusted passes unchanged into text, but in attributes it first goes through StripTags, which
 * drives the template state machine over it to find its text. UnescapeHtml decodes references in a
 * single pass.
 */
#include "lib/tmpl/escape_html.h"

#include <array>
#include <charconv>

#include "lib/tmpl/ascii.h"
#include "lib/tmpl/literal.h"
#include "lib/tmpl/scan.h"
#include "lib/tmpl/transition.h"

namespace tmpl {
namespace {

using Table = std::array<std::string_view, 128>;

// With `amp` false, "&" stays as it is, so "&lt;" in markup is not turned into "&amp;lt;". With
// `no_space` true, the characters that could end or upset an unquoted value are replaced as well.
constexpr Table MakeTable(bool amp, bool no_space) {
  Table t{};
  t[0] = no_space ? "&#xfffd;" : "\xEF\xBF\xBD";
  t['"'] = "&#34;";
  t['\''] = "&#39;";
  t['+'] = "&#43;";
  t['<'] = "&lt;";
  t['>'] = "&gt;";
  if (amp) t['&'] = "&amp;";
  if (no_space) {
    t['\t'] = "&#9;";
    t['\n'] = "&#10;";
    t['\v'] = "&#11;";
    t['\f'] = "&#12;";
    t['\r'] = "&#13;";
    t[' '] = "&#32;";
    t['='] = "&#61;";
    t['`'] = "&#96;";
  }
  return t;
}

constexpr Table kHtml = MakeTable(true, false);
constexpr Table kHtmlNorm = MakeTable(false, false);  // keeps existing character references
constexpr Table kNoSpace = MakeTable(true, true);
constexpr Table kNoSpaceNorm = MakeTable(false, true);

// The bytes each table replaces, for the scanner.
constexpr scan::ByteSet<7, 0> kHtmlSet{{0, '"', '\'', '+', '<', '>', '&'}, {}};
constexpr scan::ByteSet<6, 0> kHtmlNormSet{{0, '"', '\'', '+', '<', '>'}, {}};
// The range from '\t' to '\r' covers the five control characters 9 to 13 that the table replaces.
constexpr scan::ByteSet<10, 1> kNoSpaceSet{{0, '"', '\'', '+', '<', '>', '&', ' ', '=', '`'}, {{'\t', '\r'}}};
constexpr scan::ByteSet<9, 1> kNoSpaceNormSet{{0, '"', '\'', '+', '<', '>', ' ', '=', '`'}, {{'\t', '\r'}}};

// A byte missing from a set would never be looked up and would pass unescaped, so tables and sets
// must change together.
static_assert(scan::MatchesTable(kHtml, kHtmlSet) && scan::MatchesTable(kHtmlNorm, kHtmlNormSet) &&
              scan::MatchesTable(kNoSpace, kNoSpaceSet) && scan::MatchesTable(kNoSpaceNorm, kNoSpaceNormSet));

// Appends the runs between replaced bytes whole.
template <const Table& table, const auto& set>
void Replace(std::string_view s, std::string& out) {
  std::size_t written = 0;
  for (std::size_t i = scan::Find<set>(s, 0); i < s.size(); i = scan::Find<set>(s, i + 1)) {
    out.append(s.data() + written, i - written);
    // The tables have 128 entries; the index stays within them because the sets hold only ASCII
    // bytes.
    out.append(table[static_cast<unsigned char>(s[i])]);
    written = i + 1;
  }
  out.append(s.data() + written, s.size() - written);
}

struct Entity {
  std::string_view name;
  std::string_view text;
};
// Names whose characters matter to the escaper's state machine, and the
// most common others.
constexpr std::array<Entity, 38> kEntities{{
    {"amp", "&"},    {"AMP", "&"},      {"lt", "<"},     {"LT", "<"},    {"gt", ">"},
    {"GT", ">"},     {"quot", "\""},    {"QUOT", "\""},  {"apos", "'"},  {"nbsp", "\xC2\xA0"},
    {"Tab", "\t"},   {"NewLine", "\n"}, {"excl", "!"},   {"num", "#"},   {"dollar", "$"},
    {"percnt", "%"}, {"lpar", "("},     {"rpar", ")"},   {"ast", "*"},   {"plus", "+"},
    {"comma", ","},  {"period", "."},   {"sol", "/"},    {"colon", ":"}, {"semi", ";"},
    {"equals", "="}, {"quest", "?"},    {"commat", "@"}, {"lsqb", "["},  {"lbrack", "["},
    {"bsol", "\\"},  {"rsqb", "]"},     {"rbrack", "]"}, {"Hat", "^"},   {"lowbar", "_"},
    {"grave", "`"},  {"lcub", "{"},     {"rcub", "}"},
}};

}  // namespace

void EscapeHtml(std::string_view s, bool trusted, std::string& out) {
  if (trusted) {
    out.append(s);
    return;
  }
  Replace<kHtml, kHtmlSet>(s, out);
}

void EscapeRcdata(std::string_view s, bool trusted, std::string& out) {
  if (trusted) {
    // Even trusted markup has "<" escaped here, so a "</title>" within it cannot close the
    // element. Its character references are kept.
    Replace<kHtmlNorm, kHtmlNormSet>(s, out);
  } else {
    Replace<kHtml, kHtmlSet>(s, out);
  }
}

void EscapeAttr(std::string_view s, bool trusted, std::string& out) {
  if (trusted) {
    Replace<kHtmlNorm, kHtmlNormSet>(StripTags(s), out);
    return;
  }
  Replace<kHtml, kHtmlSet>(s, out);
}

void EscapeAttrUnquoted(std::string_view s, bool trusted, std::string& out) {
  if (s.empty()) {
    out.append(kBlocked);  // an empty unquoted value would swallow the next attribute
    return;
  }
  if (trusted) {
    Replace<kNoSpaceNorm, kNoSpaceNormSet>(StripTags(s), out);
    return;
  }
  Replace<kNoSpace, kNoSpaceSet>(s, out);
}

void FilterAttrName(std::string_view s, std::string& out) {
  std::string lower = ascii::Lower(s);
  // The name must be non-empty, and its attribute must hold plain content rather than, say, a
  // script or a URL. The loop then refuses other characters: "data-x" is blocked for its hyphen.
  bool ok = !lower.empty() && AttrContentOf(lower) == AttrContent::Plain;
  for (char c : lower) {
    if (!ascii::IsAlnum(c)) ok = false;
  }
  out.append(ok ? std::string_view(lower) : kBlocked);
}

// Walks the markup with the escaper's own state machine and copies only what lies in text or
// RCDATA. Outside attribute values, Transition advances the context; inside one, the code below
// looks for the closing delimiter itself.
std::string StripTags(std::string_view html) {
  std::string out;
  Context c;
  std::size_t i = 0;
  // Stays true until a step starts outside text; if none does, the input is returned as it came.
  bool all_text = true;
  while (i != html.size()) {
    if (c.delim == Delim::None) {
      Context st = c;
      // Element bodies (script, style) are skipped as RCDATA.
      if (c.element != Element::None && !IsInTag(c.state)) st.state = State::Rcdata;
      Step d = Transition(st, html.substr(i));
      if (d.context.state == State::Error) break;
      std::size_t i1 = i + d.consumed;
      if (c.state == State::Text || c.state == State::Rcdata) {
        std::size_t j = i1;
        // A step that leaves text may already have consumed the start of a tag. Going back to the
        // last "<" keeps that part out: if the step took "a<b", only "a" is copied.
        if (d.context.state != c.state) {
          for (std::size_t j1 = j; j1-- > i;) {
            if (html[j1] == '<') {
              j = j1;
              break;
            }
          }
        }
        out.append(html.substr(i, j - i));
      } else {
        all_text = false;
      }
      // A step that neither consumes input nor changes the context would repeat forever.
      if (d.consumed == 0 && d.context == c) break;
      c = d.context;
      i = i1;
      continue;
    }
    std::string_view ends = c.delim == Delim::DoubleQuote   ? "\""
                            : c.delim == Delim::SingleQuote ? "'"
                                                            : " \t\n\f\r>";
    std::size_t i1 = html.find_first_of(ends, i);
    // The value is never closed. The context is still inside the attribute, so the rest is not
    // appended after the loop.
    if (i1 == std::string_view::npos) break;
    // A closing quote belongs to the value and is skipped. A space or ">" is left in place, since
    // the tag state must see it to go on or to end the tag.
    if (c.delim != Delim::SpaceOrTagEnd) ++i1;
    Context tag{State::Tag};
    // The element is carried over, so that the machine still knows whose body follows when the tag
    // closes.
    tag.element = c.element;
    c = tag;
    i = i1;
  }
  if (all_text) return std::string(html);
  // If the loop broke off while in text, the remainder is copied as it stands; after a full walk
  // this adds nothing.
  if (c.state == State::Text || c.state == State::Rcdata) out.append(html.substr(std::min(i, html.size())));
  return out;
}

// Each reference is decoded once and its result is not scanned again: "&amp;lt;" gives "&lt;", not
// "<".
std::string UnescapeHtml(std::string_view s) {
  std::size_t amp = s.find('&');
  if (amp == std::string_view::npos) return std::string(s);
  std::string out(s.substr(0, amp));
  for (std::size_t i = amp; i < s.size();) {
    if (s[i] != '&') {
      out += s[i++];
      continue;
    }
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '#') {
      ++j;
      int base = 10;
      if (j < s.size() && (s[j] == 'x' || s[j] == 'X')) base = 16, ++j;
      std::uint32_t v = 0;
      auto [end, ec] = std::from_chars(s.data() + j, s.data() + s.size(), v, base);
      std::size_t k = static_cast<std::size_t>(end - s.data());
      // Without digits, or with a number too large for 32 bits, this is no reference: the "&" is
      // copied and scanning goes on behind it.
      if (ec == std::errc() && k > j) {
        // Zero, surrogates and values past the Unicode range become the replacement character.
        if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) v = 0xFFFD;
        AppendUtf8(out, v);
        // The semicolon is optional after a number: "&#60;b" and "&#60 b" both start with "<", and
        // the second keeps its space.
        i = k < s.size() && s[k] == ';' ? k + 1 : k;
        continue;
      }
      out += s[i++];
      continue;
    }
    bool matched = false;
    for (const Entity& e : kEntities) {
      std::string_view rest = s.substr(j);
      // Names, unlike numbers, need their semicolon, so "&lt" alone stays as written. The size
      // test comes before the index to keep it in range.
      if (rest.starts_with(e.name) && rest.size() > e.name.size() && rest[e.name.size()] == ';') {
        out.append(e.text);
        i = j + e.name.size() + 1;
        matched = true;
        break;
      }
    }
    if (!matched) out += s[i++];
  }
  return out;
}

}  // namespace tmpl
