#pragma once

// Where in an HTML document a point of template output stands: the
// escaper's state machine works over this small value type.

#include <cstdint>
#include <string>

namespace tmpl {

enum class State : std::uint8_t {
  Text,         // HTML text
  Tag,          // inside a tag, before an attribute name
  AttrName,     // inside an attribute name
  AfterName,    // after an attribute name, before any "="
  BeforeValue,  // after "=", before the value
  HtmlComment,  // <!-- ... -->
  Rcdata,       // <title> and <textarea> content
  Attr,         // an ordinary attribute value
  Url,          // a URL attribute value
  Srcset,       // a srcset attribute value
  Js,           // JavaScript: a <script> body or an on* attribute
  JsDqStr,      // "..." in JavaScript
  JsSqStr,      // '...' in JavaScript
  JsBqStr,      // `...` in JavaScript
  JsRegexp,     // /.../ in JavaScript
  JsBlockComment,
  JsLineComment,
  JsHtmlOpenComment,   // "<!--" in JavaScript, a line comment
  JsHtmlCloseComment,  // "-->" in JavaScript, a line comment
  Css,                 // CSS: a <style> body or a style attribute
  CssDqStr,
  CssSqStr,
  CssDqUrl,  // url("...")
  CssSqUrl,  // url('...')
  CssUrl,    // url(...)
  CssBlockComment,
  CssLineComment,
  Dead,   // after {{break}} or {{continue}}: no output reaches here
  Error,  // an error was found; the escaper's error says which
};

enum class Delim : std::uint8_t { None, DoubleQuote, SingleQuote, SpaceOrTagEnd };
enum class UrlPart : std::uint8_t { None, PreQuery, QueryOrFrag, Unknown };
enum class JsCtx : std::uint8_t { Regexp, DivOp, Unknown };
enum class AttrType : std::uint8_t { None, Script, ScriptType, Style, Url, Srcset, Html };
enum class Element : std::uint8_t { None, Script, Style, Textarea, Title };

struct Context {
  State state = State::Text;
  Delim delim = Delim::None;
  UrlPart url_part = UrlPart::None;
  JsCtx js_ctx = JsCtx::Regexp;
  AttrType attr = AttrType::None;
  Element element = Element::None;
  std::uint32_t error = 0;  // with State::Error: which error (not part of equality)

  bool operator==(const Context& o) const {
    return state == o.state && delim == o.delim && url_part == o.url_part && js_ctx == o.js_ctx &&
           attr == o.attr && element == o.element;
  }
  // A compact key for maps of per-context template copies.
  std::uint32_t Key() const {
    return static_cast<std::uint32_t>(state) | static_cast<std::uint32_t>(delim) << 8 |
           static_cast<std::uint32_t>(url_part) << 12 | static_cast<std::uint32_t>(js_ctx) << 16 |
           static_cast<std::uint32_t>(attr) << 20 | static_cast<std::uint32_t>(element) << 24;
  }
};

std::string Describe(const Context& c);

// Moves a context that is about to receive an action's output to the one
// the output really lands in: after "<a " an attribute name, after "=" an
// unquoted value.
Context Nudge(Context c);

bool IsComment(State s);
bool IsInTag(State s);
bool IsInScriptLiteral(State s);

}  // namespace tmpl
