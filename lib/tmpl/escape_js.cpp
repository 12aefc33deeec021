#include "lib/tmpl/escape_js.h"

#include <array>
#include <charconv>
#include <cmath>

#include "lib/tmpl/print.h"
#include "lib/tmpl/scan.h"
#include "lib/tmpl/transition.h"

namespace tmpl {
namespace {

constexpr char kHex[] = "0123456789abcdef";
constexpr char kHexUpper[] = "0123456789ABCDEF";

void Unicode(char32_t c, std::string& out, const char* hex) {
  char buf[6] = {'\\', 'u', hex[(c >> 12) & 15], hex[(c >> 8) & 15], hex[(c >> 4) & 15], hex[c & 15]};
  out.append(buf, sizeof buf);
}

using Table = std::array<std::string_view, 128>;

constexpr Table MakeTable(bool regexp) {
  Table t{};
  t['\t'] = "\\t";
  t['\n'] = "\\n";
  t['\f'] = "\\f";
  t['\r'] = "\\r";
  // HTML specials as \u escapes, so the result also fits in attributes.
  t['"'] = "\\u0022";
  t['`'] = "\\u0060";
  t['&'] = "\\u0026";
  t['\''] = "\\u0027";
  t['+'] = "\\u002b";
  t['/'] = "\\/";
  t['<'] = "\\u003c";
  t['>'] = "\\u003e";
  t['\\'] = "\\\\";
  if (regexp) {
    for (char c : std::string_view("$()*-.?[]^{|}")) {
      t[static_cast<unsigned char>(c)] = std::string_view("\\$\\(\\)\\*\\-\\.\\?\\[\\]\\^\\{\\|\\}")
                                             .substr(2 * std::string_view("$()*-.?[]^{|}").find(c), 2);
    }
  }
  return t;
}

constexpr Table kJsString = MakeTable(false);
constexpr Table kJsRegexp = MakeTable(true);

constexpr Table MakeJsonTable() {
  Table t{};
  t['"'] = "\\\"";
  t['\\'] = "\\\\";
  t['\n'] = "\\n";
  t['\r'] = "\\r";
  t['\t'] = "\\t";
  t['<'] = "\\u003c";
  t['>'] = "\\u003e";
  t['&'] = "\\u0026";
  return t;
}
constexpr Table kJson = MakeJsonTable();

// The js function keeps the quotes as backslash escapes and writes every
// other special, control characters included, as \uXXXX.
constexpr Table MakeJsTextTable() {
  Table t{};
  t['\\'] = "\\\\";
  t['\''] = "\\'";
  t['"'] = "\\\"";
  t['<'] = "\\u003C";
  t['>'] = "\\u003E";
  t['&'] = "\\u0026";
  t['='] = "\\u003D";
  return t;
}
constexpr Table kJsText = MakeJsTextTable();

// The bytes Replace looks at: the table's, the other control characters,
// and either only the first byte of U+2028 and U+2029 or, when more
// non-ASCII text is escaped, every non-ASCII byte.
template <const Table& table, bool kAllHigh>
constexpr auto SetOf() {
  constexpr std::size_t count = [] {
    std::size_t n = 0;
    for (std::size_t c = 0x20; c < 128; ++c) n += !table[c].empty();
    return n;
  }();
  scan::ByteSet<count + (kAllHigh ? 0 : 1), kAllHigh ? 2 : 1> set{};
  std::size_t k = 0;
  for (std::size_t c = 0x20; c < 128; ++c) {
    if (!table[c].empty()) set.bytes[k++] = static_cast<unsigned char>(c);
  }
  set.ranges[0] = {0x00, 0x1F};
  if constexpr (kAllHigh) {
    set.ranges[1] = {0x80, 0xFF};
  } else {
    set.bytes[k] = 0xE2;
  }
  return set;
}

constexpr auto kJsStringSet = SetOf<kJsString, false>();
constexpr auto kJsRegexpSet = SetOf<kJsRegexp, false>();
constexpr auto kJsonSet = SetOf<kJson, true>();
constexpr auto kJsTextSet = SetOf<kJsText, true>();

// Which non-ASCII code points each escaper writes as \uXXXX; `length` is
// the bytes the code point took, 1 for invalid UTF-8 (decoded as U+FFFD).
// U+2028 and U+2029 end lines in JavaScript, so every escaper takes them.
constexpr bool IsLineEnd(char32_t r) { return r == 0x2028 || r == 0x2029; }
constexpr bool JsEscapes(char32_t r, std::size_t) { return IsLineEnd(r); }
constexpr bool JsonEscapes(char32_t r, std::size_t length) {
  return IsLineEnd(r) || (r == 0xFFFD && length == 1);
}
constexpr bool JsTextEscapes(char32_t r, std::size_t) {
  return IsLineEnd(r) || r == 0xFFFD || (r >= 0x80 && r < 0xA0);
}

// Table replacements for ASCII, \uXXXX (in `hex` digits) for other
// control characters and for the code points `escapes` picks. Everything
// else is appended in whole runs.
template <const Table& table, const auto& set, bool (*escapes)(char32_t, std::size_t), const char* hex = kHex>
void Replace(std::string_view s, std::string& out) {
  std::size_t written = 0;
  std::size_t i = scan::Find<set>(s, 0);
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 128) {
      out.append(s.data() + written, i - written);
      if (!table[c].empty()) {
        out.append(table[c]);
      } else {
        Unicode(c, out, hex);
      }
      written = ++i;
    } else {
      // Past the sequence either way: its other bytes are continuation
      // bytes, which a set holds only when it holds every non-ASCII byte.
      std::size_t start = i;
      char32_t r = DecodeUtf8(s, i);
      if (escapes(r, i - start)) {
        out.append(s.data() + written, start - written);
        Unicode(r, out, hex);
        written = i;
      }
    }
    i = scan::Find<set>(s, i);
  }
  out.append(s.data() + written, s.size() - written);
}

void JsonString(std::string_view s, std::string& out) {
  out += '"';
  Replace<kJson, kJsonSet, JsonEscapes>(s, out);
  out += '"';
}

// Writes v as JSON; returns an error text for values JSON cannot hold.
std::string_view Json(const Value& v, std::string& out, int depth) {
  if (depth > kMaxValueDepth) return "value nested too deeply";
  switch (v.kind()) {
    case Kind::Nil:
      out += "null";
      return {};
    case Kind::Bool:
      out += v.AsBool() ? "true" : "false";
      return {};
    case Kind::Int: {
      char buf[24];
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.AsInt());
      out.append(buf, end);
      return {};
    }
    case Kind::Time: {
      std::string text;
      AppendPrinted(v, text);
      JsonString(text, out);
      return {};
    }
    case Kind::Float: {
      if (!std::isfinite(v.AsFloat())) return "unsupported float value";
      char buf[32];
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.AsFloat());
      out.append(buf, end);
      return {};
    }
    case Kind::Text:
    case Kind::Html:
      JsonString(v.AsText(), out);
      return {};
    case Kind::Func:
      return "unsupported type func";
    case Kind::List: {
      out += '[';
      std::size_t n = v.Type().size(v.Object());
      for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        if (auto e = Json(v.Child(v.Type().at(v.Object(), i)), out, depth + 1); !e.empty()) return e;
      }
      out += ']';
      return {};
    }
    case Kind::Map:
    case Kind::IntMap: {
      struct State {
        std::string& out;
        int depth;
        bool first = true;
        std::string_view error;
      } st{out, depth, true, {}};
      out += '{';
      v.Type().each(v.Object(), &st, [](void* p, const Value& key, const Value& element) {
        auto& s = *static_cast<State*>(p);
        if (!s.first) s.out += ',';
        s.first = false;
        if (key.kind() == Kind::Int) {
          s.out += '"';
          s.out += std::to_string(key.AsInt());
          s.out += '"';
        } else {
          JsonString(key.AsText(), s.out);
        }
        s.out += ':';
        s.error = Json(element, s.out, s.depth + 1);
        return s.error.empty();
      });
      out += '}';
      return st.error;
    }
    case Kind::Record: {
      out += '{';
      const TypeInfo& t = v.Type();
      for (std::size_t i = 0; i < t.field_count; ++i) {
        if (i) out += ',';
        JsonString(t.fields[i].name, out);
        out += ':';
        if (auto e = Json(t.fields[i].get(v.Object()), out, depth + 1); !e.empty()) return e;
      }
      out += '}';
      return {};
    }
  }
  return {};
}

}  // namespace

char32_t DecodeUtf8(std::string_view s, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  int extra = 0;
  char32_t v = 0;
  if (c < 0x80) {
    ++i;
    return c;
  } else if (c >= 0xC2 && c <= 0xDF) {
    extra = 1, v = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2, v = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3, v = c & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + extra >= s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k <= extra; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    v = (v << 6) | (d & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are invalid.
  if ((extra == 2 && v < 0x800) || (extra == 3 && (v < 0x10000 || v > 0x10FFFF)) ||
      (v >= 0xD800 && v <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += static_cast<std::size_t>(extra) + 1;
  return v;
}

void JsValue(const Value& v, std::string& out) {
  std::size_t start = out.size();
  std::string_view error = Json(v, out, 0);
  if (!error.empty()) {
    out.resize(start);
    out += " /* ";
    out += error;
    out += " */null ";
    return;
  }
  // Keep identifiers and numbers from running into neighbouring keywords.
  bool pad = IsJsIdentPart(static_cast<unsigned char>(out[start])) ||
             IsJsIdentPart(static_cast<unsigned char>(out.back()));
  if (pad) {
    out.insert(start, 1, ' ');
    out += ' ';
  }
}

void EscapeJsString(std::string_view s, std::string& out) {
  Replace<kJsString, kJsStringSet, JsEscapes>(s, out);
}

void EscapeJsRegexp(std::string_view s, std::string& out) {
  if (s.empty()) {
    out += "(?:)";  // an empty regexp would turn "/" "/" into a comment
    return;
  }
  Replace<kJsRegexp, kJsRegexpSet, JsEscapes>(s, out);
}

void JsEscapeText(std::string_view s, std::string& out) {
  Replace<kJsText, kJsTextSet, JsTextEscapes, kHexUpper>(s, out);
}

}  // namespace tmpl
