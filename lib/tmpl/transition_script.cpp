// Transitions through JavaScript and CSS: strings, regular expressions,
// comments and url(...) values.

#include <algorithm>
#include <array>

#include "lib/tmpl/ascii.h"
#include "lib/tmpl/escape_css.h"
#include "lib/tmpl/transition.h"

namespace tmpl {
namespace {

Step Fail(std::string message) { return Step{Context{State::Error}, 0, std::move(message)}; }

std::string_view TrimRight(std::string_view s, std::string_view set) {
  while (!s.empty() && set.find(s.back()) != std::string_view::npos) s.remove_suffix(1);
  return s;
}

// Whether a "/" after `s` starts a regular expression or is a division.
JsCtx NextJsCtx(std::string_view s, JsCtx preceding) {
  // Line and paragraph separators take three bytes each in UTF-8 and can be mixed with ordinary
  // space, hence the repeated trimming.
  s = TrimRight(s, "\t\n\f\r ");
  while (s.size() >= 3 && (s.ends_with("\u2028") || s.ends_with("\u2029"))) {
    s = TrimRight(s.substr(0, s.size() - 3), "\t\n\f\r ");
  }
  if (s.empty()) return preceding;
  char c = s.back();
  std::size_t n = s.size();
  switch (c) {
    case '+':
    case '-': {
      // "++" and "--" end operands; a lone sign starts one.
      std::size_t start = n - 1;
      while (start > 0 && s[start - 1] == c) --start;
      // An odd run ends in a lone sign: "a+" counts 1 and gives Regexp, "a++" counts 2 and gives
      // DivOp, "a+++" counts 3 and gives Regexp.
      return ((n - start) & 1) == 1 ? JsCtx::Regexp : JsCtx::DivOp;
    }
    case '.':
      // In "42." the dot belongs to a number, which is an operand.
      return n != 1 && s[n - 2] >= '0' && s[n - 2] <= '9' ? JsCtx::DivOp : JsCtx::Regexp;
    case ',':
    case '<':
    case '>':
    case '=':
    case '*':
    case '%':
    case '&':
    case '|':
    case '^':
    case '?':
    case '!':
    case '~':
    case '(':
    case '[':
    case ':':
    case ';':
    case '{':
    case '}':
      return JsCtx::Regexp;
    // Takes the whole last word, so "return" gives Regexp but "myreturn" gives DivOp. After ")" or
    // "]" the word is empty, matches no keyword and gives DivOp, as fits the end of an operand.
    default: {
      std::size_t j = n;
      while (j > 0 && IsJsIdentPart(static_cast<unsigned char>(s[j - 1]))) --j;
      constexpr std::array<std::string_view, 14> kKeywords{
          "break", "case",       "continue", "delete", "do",  "else",   "finally",
          "in",    "instanceof", "return",   "throw",  "try", "typeof", "void"};
      for (std::string_view k : kKeywords) {
        if (s.substr(j) == k) return JsCtx::Regexp;
      }
      return JsCtx::DivOp;
    }
  }
}

bool IsCssNmchar(unsigned char c) {
  return c == '-' || c == '_' || ascii::IsAlnum(static_cast<char>(c)) || c >= 0x80;
}

using ascii::EqualFold;

// The byte before the keyword must not belong to a name: "URL" and ":url" match, "curl" does not.
bool EndsWithCssKeyword(std::string_view b, std::string_view kw) {
  if (b.size() < kw.size()) return false;
  std::size_t i = b.size() - kw.size();
  if (i != 0 && IsCssNmchar(static_cast<unsigned char>(b[i - 1]))) return false;
  return EqualFold(b.substr(i), kw);
}

}  // namespace

// Bytes from 0x80 up belong to multi-byte characters and count as parts of a name, so a keyword
// behind one is not mistaken for a separate word.
bool IsJsIdentPart(unsigned char c) {
  return c == '$' || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c >= 0x80;
}

// Consumes up to and including the first byte that may open a literal or comment. The code before
// that byte settles js_ctx first, because the "/" case depends on it.
Step TJs(Context c, std::string_view s) {
  std::size_t i = s.find_first_of("\"'`/<-#");
  if (i == std::string_view::npos) {
    c.js_ctx = NextJsCtx(s, c.js_ctx);
    return {c, s.size()};
  }
  c.js_ctx = NextJsCtx(s.substr(0, i), c.js_ctx);
  switch (s[i]) {
    case '"':
      c.state = State::JsDqStr, c.js_ctx = JsCtx::Regexp;
      break;
    case '\'':
      c.state = State::JsSqStr, c.js_ctx = JsCtx::Regexp;
      break;
    case '`':
      c.state = State::JsBqStr, c.js_ctx = JsCtx::Regexp;
      break;
    case '/':
      // Both comment forms are tested before js_ctx, since "//" is a comment even where a regular
      // expression could start.
      if (i + 1 < s.size() && s[i + 1] == '/') {
        c.state = State::JsLineComment, ++i;
      } else if (i + 1 < s.size() && s[i + 1] == '*') {
        c.state = State::JsBlockComment, ++i;
      } else if (c.js_ctx == JsCtx::Regexp) {
        c.state = State::JsRegexp;
      } else if (c.js_ctx == JsCtx::DivOp) {
        // The slash is a division and its right operand comes next, so a slash after it starts a
        // regular expression, as in "a / /b/".
        c.js_ctx = JsCtx::Regexp;
      } else {
        return Fail("'/' could start a division or regexp: " + std::string(s.substr(i, 32)));
      }
      break;
    case '<':
      // The 3 added here and the 1 in the return cover the four bytes of the marker.
      if (s.substr(i).starts_with("<!--")) c.state = State::JsHtmlOpenComment, i += 3;
      break;
    case '-':
      if (s.substr(i).starts_with("-->")) c.state = State::JsHtmlCloseComment, i += 2;
      break;
    case '#':
      if (i + 1 < s.size() && s[i + 1] == '!') c.state = State::JsLineComment, ++i;
      break;
  }
  return {c, i + 1};
}

// Scans one literal up to its end. A backslash skips the byte after it, so an escaped quote or
// slash does not close anything. Only the set for regular expressions has brackets, so in_charset
// stays false in strings.
Step TJsDelimited(Context c, std::string_view s) {
  std::string_view specials = c.state == State::JsSqStr    ? "\\'"
                              : c.state == State::JsBqStr  ? "`\\"
                              : c.state == State::JsRegexp ? "\\/[]"
                                                           : "\\\"";
  std::size_t k = 0;
  bool in_charset = false;
  while (true) {
    std::size_t i = s.find_first_of(specials, k);
    if (i == std::string_view::npos) break;
    switch (s[i]) {
      case '\\':
        ++i;
        // The escaped character would have to come from whatever follows this text, so the literal
        // cannot be continued reliably.
        if (i == s.size()) return Fail("unfinished escape sequence in JS string: " + std::string(s));
        break;
      case '[':
        in_charset = true;
        break;
      case ']':
        in_charset = false;
        break;
      case '/':
        // "</script" does not end a regexp here; it is escaped later.
        if (i > 0 && i + 7 <= s.size() && EqualFold(s.substr(i - 1, 8), "</script")) {
          ++i;
        } else if (!in_charset) {
          // A finished literal is an operand, so a slash after it divides.
          c.state = State::Js, c.js_ctx = JsCtx::DivOp;
          return {c, i + 1};
        }
        break;
      default:  // the closing quote
        if (!in_charset) {
          c.state = State::Js, c.js_ctx = JsCtx::DivOp;
          return {c, i + 1};
        }
    }
    k = i + 1;
  }
  // Context has no place for an open bracket set; the next call would start with in_charset false
  // and take a "/" inside the set for the end.
  if (in_charset) return Fail("unfinished JS regexp charset: " + std::string(s));
  return {c, s.size()};
}

Step TBlockComment(Context c, std::string_view s) {
  std::size_t i = s.find("*/");
  if (i == std::string_view::npos) return {c, s.size()};
  c.state = c.state == State::JsBlockComment ? State::Js : State::Css;
  return {c, i + 2};
}

// May consume nothing when s starts with the line end; the changed state then lets TJs or TCss go
// on.
Step TLineComment(Context c, std::string_view s) {
  std::size_t i;
  State end;
  if (c.state == State::CssLineComment) {
    i = s.find_first_of("\n\f\r");
    end = State::Css;
  } else {
    // npos is the largest size_t, so min picks the earliest line end that exists and yields npos
    // only when there is none.
    i = std::min({s.find_first_of("\n\r"), s.find("\u2028"), s.find("\u2029")});
    end = State::Js;
  }
  if (i == std::string_view::npos) return {c, s.size()};
  c.state = end;  // the line end itself belongs to the code again
  return {c, i};
}

// Only a "(" that follows the word url, with or without space between, opens a URL; other
// parentheses and a lone "/" are stepped over.
Step TCss(Context c, std::string_view s) {
  std::size_t k = 0;
  while (true) {
    std::size_t i = s.find_first_of("(\"'/", k);
    if (i == std::string_view::npos) return {c, s.size()};
    switch (s[i]) {
      case '(': {
        if (EndsWithCssKeyword(TrimRight(s.substr(0, i), "\t\n\f\r "), "url")) {
          std::size_t j = i + 1;
          while (j < s.size() && std::string_view("\t\n\f\r ").find(s[j]) != std::string_view::npos) ++j;
          if (j < s.size() && s[j] == '"') {
            c.state = State::CssDqUrl, ++j;
          } else if (j < s.size() && s[j] == '\'') {
            c.state = State::CssSqUrl, ++j;
          } else {
            // Leaving State::Css at once matters for "url(//x)": the slashes are read as part of
            // the URL, not as a line comment.
            c.state = State::CssUrl;
          }
          return {c, j};
        }
        break;
      }
      case '/':
        if (i + 1 < s.size() && s[i + 1] == '/') {
          c.state = State::CssLineComment;
          return {c, i + 2};
        }
        if (i + 1 < s.size() && s[i + 1] == '*') {
          c.state = State::CssBlockComment;
          return {c, i + 2};
        }
        break;
      case '"':
        c.state = State::CssDqStr;
        return {c, i + 1};
      case '\'':
        c.state = State::CssSqStr;
        return {c, i + 1};
    }
    k = i + 1;
  }
}

Step TCssString(Context c, std::string_view s) {
  std::string_view end_and_escape;
  switch (c.state) {
    case State::CssDqStr:
    case State::CssDqUrl:
      end_and_escape = "\\\"";
      break;
    case State::CssSqStr:
    case State::CssSqUrl:
      end_and_escape = "\\'";
      break;
    default:  // unquoted url(...) ends at white space or ")"
      end_and_escape = "\\\t\n\f\r )";
  }
  std::size_t k = 0;
  while (true) {
    std::size_t i = s.find_first_of(end_and_escape, k);
    if (i == std::string_view::npos) {
      // TUrl counts bytes of the decoded text, so only its context is used and the whole of s is
      // reported as consumed.
      Step step = TUrl(c, DecodeCss(s.substr(k)));
      return {step.context, s.size()};
    }
    if (s[i] == '\\') {
      ++i;
      if (i == s.size()) return Fail("unfinished escape sequence in CSS string: " + std::string(s));
    } else {
      // The delimiter is consumed with the value. When white space ended an unquoted URL, the ")"
      // still to come is ordinary text to TCss.
      c.state = State::Css;
      return {c, i + 1};
    }
    c = TUrl(c, DecodeCss(s.substr(0, i + 1))).context;
    k = i + 1;
  }
}

}  // namespace tmpl
