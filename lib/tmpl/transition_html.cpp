// Transitions through HTML markup: text, tags, attributes, comments, the
// ends of special elements, and URL values.

#include <algorithm>
#include <array>

#include "lib/tmpl/ascii.h"
#include "lib/tmpl/escape_html.h"
#include "lib/tmpl/transition.h"

namespace tmpl {
namespace {

// EatAttrName and the delimiters of an unquoted value in ContextAfterText spell out these same
// five bytes, so a change here has to be made there too.
constexpr std::string_view kSpace = " \t\n\f\r";

using ascii::IsAlnum;
using ascii::IsAlpha;
using ascii::Lower;

// The result is s.size() when nothing but space is left; callers test for that and keep their
// state, since the next text may continue the tag.
std::size_t EatSpace(std::string_view s, std::size_t i) {
  while (i < s.size() && kSpace.find(s[i]) != std::string_view::npos) ++i;
  return i;
}

// Returning i unchanged means that no tag name starts here, which TText takes as plain text, as
// for the "3" in "<3". The element is reset first because TText passes in an uninitialised one.
std::size_t EatTagName(std::string_view s, std::size_t i, Element& element) {
  element = Element::None;
  if (i >= s.size() || !IsAlpha(s[i])) return i;
  std::size_t j = i + 1;
  while (j < s.size()) {
    if (IsAlnum(s[j])) {
      ++j;
    } else if ((s[j] == ':' || s[j] == '-') && j + 1 < s.size() && IsAlnum(s[j + 1])) {
      j += 2;  // "x-y" and "x:y", but not "x-" or "x--y"
    } else {
      break;
    }
  }
  // The whole lower-cased name is compared, so "SCRIPT" gives Element::Script while "script-x"
  // stays None.
  std::string name = Lower(s.substr(i, j - i));
  if (name == "script") element = Element::Script;
  if (name == "style") element = Element::Style;
  if (name == "textarea") element = Element::Textarea;
  if (name == "title") element = Element::Title;
  return j;
}

// The end of the attribute name starting at i, or npos when a quote or "<"
// shows the markup is broken.
std::size_t EatAttrName(std::string_view s, std::size_t i) {
  for (std::size_t j = i; j < s.size(); ++j) {
    switch (s[j]) {
      case ' ':
      case '\t':
      case '\n':
      case '\f':
      case '\r':
      case '=':
      case '>':
        return j;
      case '\'':
      case '"':
      case '<':
        return std::string_view::npos;
      default:
        break;
    }
  }
  // The name touches the end of the text and may go on in the next one, which is why TTag and
  // TAttrName choose State::AttrName in this case.
  return s.size();
}

// Zero bytes are consumed and the context is built afresh, so the caller has to stop on
// State::Error instead of looping for progress.
Step Fail(std::string message) { return Step{Context{State::Error}, 0, std::move(message)}; }

constexpr std::array<std::string_view, 19> kUrlAttrs{
    "action", "archive",    "background", "cite",   "classid",  "codebase", "data",
    "dynsrc", "formaction", "href",       "icon",   "longdesc", "lowsrc",   "manifest",
    "poster", "profile",    "src",        "usemap", "xmlns"};
constexpr std::array<std::string_view, 22> kUnsafeAttrs{
    "accept-charset", "async",          "challenge",  "charset", "content",
    "crossorigin",    "defer",          "enctype",    "form",    "formenctype",
    "formmethod",     "formnovalidate", "http-equiv", "keytype", "language",
    "method",         "novalidate",     "pattern",    "rel",     "sandbox",
    "type",           "value"};

}  // namespace

// Prefixes go first, then exact names, then guesses from parts of the name. "data-src" becomes
// "src" and is a Url by the table, "data-onload" becomes "onload" and is Js, and "icon-uri" is a
// Url only through the substring test.
AttrContent AttrContentOf(std::string_view name) {
  if (name.starts_with("data-")) {
    name.remove_prefix(5);  // custom data attributes follow the same heuristics
  } else if (std::size_t colon = name.find(':'); colon != std::string_view::npos) {
    // Whatever follows the colon, "xmlns:x" declares a namespace by its URL; the bare "xmlns" is
    // found in kUrlAttrs.
    if (name.substr(0, colon) == "xmlns") return AttrContent::Url;
    name.remove_prefix(colon + 1);  // svg:href, xlink:href
  }
  if (std::find(kUrlAttrs.begin(), kUrlAttrs.end(), name) != kUrlAttrs.end()) return AttrContent::Url;
  if (std::find(kUnsafeAttrs.begin(), kUnsafeAttrs.end(), name) != kUnsafeAttrs.end())
    return AttrContent::Unsafe;
  if (name == "style") return AttrContent::Css;
  // "srcset" and "srcdoc" both contain "src", so they must be compared before the substring test
  // below, which would make them Url.
  if (name == "srcset") return AttrContent::Srcset;
  if (name == "srcdoc") return AttrContent::Html;
  if (name.starts_with("on")) return AttrContent::Js;
  if (name.find("src") != std::string_view::npos || name.find("uri") != std::string_view::npos ||
      name.find("url") != std::string_view::npos) {
    return AttrContent::Url;
  }
  return AttrContent::Plain;
}

std::size_t IndexTagEnd(std::string_view s, std::string_view tag) {
  std::size_t from = 0;
  while (true) {
    std::size_t i = s.find("</", from);
    if (i == std::string_view::npos) return i;
    std::string_view rest = s.substr(i + 2);
    // Asking for more bytes than the tag has keeps rest[tag.size()] in range. It also means that
    // "</script" at the very end of s is no match, and "</scripts>" fails on its last "s".
    if (rest.size() > tag.size() && ascii::StartsWithFold(rest, tag) &&
        std::string_view("> \t\n\f/").find(rest[tag.size()]) != std::string_view::npos) {
      return i;
    }
    from = i + 2;
  }
}

// Stops just behind a tag name or "<!--", leaving attributes and the closing ">" to TTag. In "a <
// b <i>" the first "<" has no name after it, so the search resumes at 3, finds the second at 6 and
// returns 8, where the ">" stands.
Step TText(Context c, std::string_view s) {
  std::size_t k = 0;
  while (true) {
    std::size_t i = s.find('<', k);
    if (i == std::string_view::npos || i + 1 == s.size()) return {c, s.size()};
    if (s.substr(i).starts_with("<!--")) return {Context{State::HtmlComment}, i + 4};
    ++i;
    bool end = false;
    if (s[i] == '/') {
      if (i + 1 == s.size()) return {c, s.size()};
      end = true;
      ++i;
    }
    Element e;
    std::size_t j = EatTagName(s, i, e);
    if (j != i) {
      Context tag{State::Tag};
      // An end tag carries no element, so the ">" of "</script>" leads TTag to State::Text and not
      // back into script.
      tag.element = end ? Element::None : e;
      return {tag, j};
    }
    k = j;
  }
}

// Handles either the closing ">" or one attribute name per call. The "/" of "<br/>" is read as a
// name without a value, after which TAfterName returns to State::Tag for the ">".
Step TTag(Context c, std::string_view s) {
  std::size_t i = EatSpace(s, 0);
  if (i == s.size()) return {c, s.size()};
  if (s[i] == '>') {
    // Indexed by Element, in the same order as kTags in TSpecialTagEnd; reordering the enum breaks
    // both tables. The element is kept in the content's context so that its end tag can be
    // recognised later.
    constexpr std::array<State, 5> kContent{State::Text, State::Js, State::Css, State::Rcdata, State::Rcdata};
    Context content{kContent[static_cast<std::size_t>(c.element)]};
    content.element = c.element;
    return {content, i + 1};
  }
  std::size_t j = EatAttrName(s, i);
  if (j == std::string_view::npos)
    return Fail("bad character in attribute name: " + std::string(s.substr(i)));
  // Space and ">" are dealt with above, so an empty name means a stray "=", as in "<a =x>".
  if (j == i)
    return Fail("expected space, attribute name, or end of tag, but got " + std::string(s.substr(i)));
  std::string name = Lower(s.substr(i, j - i));
  AttrType attr = AttrType::None;
  // Tested before the general lookup, which lists "type" as Unsafe and would lose the mark that
  // ContextAfterText needs to decide whether the body is script.
  if (c.element == Element::Script && name == "type") {
    attr = AttrType::ScriptType;
  } else {
    switch (AttrContentOf(name)) {
      case AttrContent::Url:
        attr = AttrType::Url;
        break;
      case AttrContent::Css:
        attr = AttrType::Style;
        break;
      case AttrContent::Js:
        attr = AttrType::Script;
        break;
      case AttrContent::Srcset:
        attr = AttrType::Srcset;
        break;
      case AttrContent::Html:
        attr = AttrType::Html;
        break;
      // Plain and Unsafe names are not told apart here; both leave AttrType::None.
      default:
        break;
    }
  }
  Context next{j == s.size() ? State::AttrName : State::AfterName};
  next.element = c.element;
  next.attr = attr;
  return {next, j};
}

Step TAttrName(Context c, std::string_view s) {
  std::size_t i = EatAttrName(s, 0);
  if (i == std::string_view::npos) return Fail("bad character in attribute name: " + std::string(s));
  if (i != s.size()) c.state = State::AfterName;
  return {c, i};
}

// Can consume nothing: for ">" directly after a name only the state changes, and TTag then takes
// the byte. The old attr may stay set, as TTag builds a new context for the next name or the
// content.
Step TAfterName(Context c, std::string_view s) {
  std::size_t i = EatSpace(s, 0);
  if (i == s.size()) return {c, s.size()};
  if (s[i] != '=') {
    c.state = State::Tag;  // a tag end or an attribute without a value
    return {c, i};
  }
  c.state = State::BeforeValue;
  return {c, i + 1};
}

// An opening quote is consumed, but the first byte of an unquoted value is not, since it belongs
// to the value. Setting delim is what sends the following text down the value branch of
// ContextAfterText.
Step TBeforeValue(Context c, std::string_view s) {
  std::size_t i = EatSpace(s, 0);
  if (i == s.size()) return {c, s.size()};
  Delim delim = Delim::SpaceOrTagEnd;
  if (s[i] == '\'')
    delim = Delim::SingleQuote, ++i;
  else if (s[i] == '"')
    delim = Delim::DoubleQuote, ++i;
  // Indexed by AttrType, so the entries must follow the enum's order. A script's type value has to
  // start in State::Attr, because ContextAfterText checks for that state before it reads the type.
  constexpr std::array<State, 7> kStart{State::Attr, State::Js,     State::Attr, State::Css,
                                        State::Url,  State::Srcset, State::Attr};
  c.state = kStart[static_cast<std::size_t>(c.attr)];
  c.delim = delim;
  return {c, i};
}

Step THtmlComment(Context c, std::string_view s) {
  std::size_t i = s.find("-->");
  if (i != std::string_view::npos) return {Context{}, i + 3};
  return {c, s.size()};
}

// Returns the position of the end tag, not the one behind it, so that TText can read "</title" as
// a tag from the default context.
Step TSpecialTagEnd(Context c, std::string_view s) {
  if (c.element != Element::None) {
    // "</script" inside a script literal or comment does not end the
    // element here; the text escaper rewrites it.
    if (c.element == Element::Script && (IsInScriptLiteral(c.state) || IsComment(c.state)))
      return {c, s.size()};
    constexpr std::array<std::string_view, 5> kTags{"", "script", "style", "textarea", "title"};
    std::size_t i = IndexTagEnd(s, kTags[static_cast<std::size_t>(c.element)]);
    if (i != std::string_view::npos) return {Context{}, i};
  }
  return {c, s.size()};
}

// The part only moves forward: "/a" gives PreQuery, a following "?q=" gives QueryOrFrag, and a
// later "x" leaves it there. White space alone does not count as a start. The end of the value is
// the caller's business, so all of s is consumed.
Step TUrl(Context c, std::string_view s) {
  if (s.find_first_of("#?") != std::string_view::npos) {
    c.url_part = UrlPart::QueryOrFrag;
  } else if (EatSpace(s, 0) != s.size() && c.url_part == UrlPart::None) {
    c.url_part = UrlPart::PreQuery;
  }
  return {c, s.size()};
}

// Does not look for the end of an attribute value or, outside Rcdata, of a special element;
// ContextAfterText cuts s to size before calling it.
Step Transition(const Context& c, std::string_view s) {
  switch (c.state) {
    case State::Text:
      return TText(c, s);
    case State::Tag:
      return TTag(c, s);
    case State::AttrName:
      return TAttrName(c, s);
    case State::AfterName:
      return TAfterName(c, s);
    case State::BeforeValue:
      return TBeforeValue(c, s);
    case State::HtmlComment:
      return THtmlComment(c, s);
    case State::Rcdata:
      return TSpecialTagEnd(c, s);
    case State::Url:
    case State::Srcset:
      return TUrl(c, s);
    case State::Js:
      return TJs(c, s);
    case State::JsDqStr:
    case State::JsSqStr:
    case State::JsBqStr:
    case State::JsRegexp:
      return TJsDelimited(c, s);
    case State::JsBlockComment:
    case State::CssBlockComment:
      return TBlockComment(c, s);
    case State::JsLineComment:
    case State::JsHtmlOpenComment:
    case State::JsHtmlCloseComment:
    case State::CssLineComment:
      return TLineComment(c, s);
    case State::Css:
      return TCss(c, s);
    case State::CssDqStr:
    case State::CssSqStr:
    case State::CssDqUrl:
    case State::CssSqUrl:
    case State::CssUrl:
      return TCssString(c, s);
    case State::Attr:
    case State::Dead:
    case State::Error:
      return {c, s.size()};
  }
  return {c, s.size()};
}

Step ContextAfterText(const Context& c, std::string_view s) {
  if (c.delim == Delim::None) {
    Step end = TSpecialTagEnd(c, s);
    // For "alert(1)</script>" in script the first call finds the end tag at 8 and passes only
    // "alert(1)" on; the next call starts at "</script>", gets 0 and returns the default context,
    // from which the tag is read as markup.
    if (end.consumed == 0) return end;  // "</script" and the like starts s
    return Transition(c, s.substr(0, end.consumed));
  }
  // Inside an attribute value: find where it ends.
  std::string_view ends = c.delim == Delim::DoubleQuote   ? "\""
                          : c.delim == Delim::SingleQuote ? "'"
                                                          : " \t\n\f\r>";
  std::size_t i = std::min(s.find_first_of(ends), s.size());
  if (c.delim == Delim::SpaceOrTagEnd) {
    // Browsers disagree on where such values end.
    std::size_t bad = s.substr(0, i).find_first_of("\"'<=`");
    if (bad != std::string_view::npos) {
      return Fail(std::string("\"") + s[bad] + "\" in unquoted attribute: " + std::string(s.substr(0, i)));
    }
  }
  if (i == s.size()) {
    // The value goes on: run its decoded text through the value's state so
    // that onclick="f(&quot;x&quot;)" is seen as a JS string.
    std::string decoded = UnescapeHtml(s);
    Context cur = c;
    std::string_view rest = decoded;
    while (!rest.empty()) {
      // Transition is called directly, without a search for the delimiter, so a quote that came
      // from "&quot;" cannot end the attribute. A step may consume nothing when it changes the
      // state, as at the end of a line comment.
      Step step = Transition(cur, rest);
      if (cur.state == State::Error || step.context.state == State::Error) {
        // The step counted bytes of the decoded text, which mean nothing to a caller holding s.
        step.consumed = s.size();
        return step;
      }
      cur = step.context;
      rest.remove_prefix(step.consumed);
    }
    return {cur, s.size()};
  }
  Element element = c.element;
  if (c.state == State::Attr && c.element == Element::Script && c.attr == AttrType::ScriptType) {
    // Reduces the value to its bare type: " Module; x" becomes " module; x", then " module", then
    // "module", which is in the list, so the element stays Script.
    std::string type = Lower(s.substr(0, i));
    if (std::size_t semi = type.find(';'); semi != std::string::npos) type.resize(semi);
    while (!type.empty() && kSpace.find(type.back()) != std::string::npos) type.pop_back();
    while (!type.empty() && kSpace.find(type.front()) != std::string::npos) type.erase(0, 1);
    constexpr std::array<std::string_view, 12> kJsTypes{"application/ecmascript",
                                                        "application/javascript",
                                                        "application/json",
                                                        "application/ld+json",
                                                        "application/x-ecmascript",
                                                        "application/x-javascript",
                                                        "module",
                                                        "text/ecmascript",
                                                        "text/jscript",
                                                        "text/livescript",
                                                        "text/x-ecmascript",
                                                        "text/x-javascript"};
    // An empty type counts as script, and the prefix test also admits forms such as
    // "text/javascript1.5". The JSON types are listed too, so their bodies are handled in
    // State::Js.
    bool js = type.empty() || type.starts_with("text/javascript") ||
              std::find(kJsTypes.begin(), kJsTypes.end(), type) != kJsTypes.end();
    if (!js) {
      element = Element::None;  // not script: the body is plain text
    }
  }
  // The byte that ends an unquoted value stays unread, since a ">" there must still close the tag
  // in TTag.
  if (c.delim != Delim::SpaceOrTagEnd) ++i;  // the closing quote
  Context after{State::Tag};
  after.element = element;
  return {after, i};
}

}  // namespace tmpl
