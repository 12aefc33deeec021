/*
 * Describes a parsing context in words, adjusts it for output that starts at the current point,
 * and sorts states into groups. The tables are indexed by enum value, so their order must follow
 * the enums.
 */
#include "lib/tmpl/context.h"

#include <array>

namespace tmpl {
namespace {

// A state added without a name here would leave a null pointer at the end, which Describe must not
// append to a string.
constexpr std::array<const char*, 29> kStateNames{
    "text",
    "tag",
    "attribute name",
    "after attribute name",
    "before attribute value",
    "HTML comment",
    "RCDATA",
    "attribute value",
    "URL",
    "srcset",
    "JS",
    "JS \"string\"",
    "JS 'string'",
    "JS `template`",
    "JS regexp",
    "JS /*comment*/",
    "JS //comment",
    "JS <!--comment",
    "JS -->comment",
    "CSS",
    "CSS \"string\"",
    "CSS 'string'",
    "CSS url(\"...\")",
    "CSS url('...')",
    "CSS url(...)",
    "CSS /*comment*/",
    "CSS //comment",
    "dead",
    "error",
};

}  // namespace

// The parts are joined in a fixed order: "URL", double quotes and PreQuery outside any special
// element give "URL in double quotes, URL path".
std::string Describe(const Context& c) {
  std::string s = kStateNames[static_cast<std::size_t>(c.state)];
  switch (c.delim) {
    case Delim::DoubleQuote:
      s += " in double quotes";
      break;
    case Delim::SingleQuote:
      s += " in single quotes";
      break;
    case Delim::SpaceOrTagEnd:
      s += " unquoted";
      break;
    case Delim::None:
      break;
  }
  if (c.url_part == UrlPart::PreQuery) s += ", URL path";
  if (c.url_part == UrlPart::QueryOrFrag) s += ", URL query";
  if (c.url_part == UrlPart::Unknown) s += ", unknown URL part";
  constexpr std::array<const char*, 5> kElements{"", " in <script>", " in <style>", " in <textarea>",
                                                 " in <title>"};
  s += kElements[static_cast<std::size_t>(c.element)];
  return s;
}

// Works on its own copy of c and returns other states unchanged.
Context Nudge(Context c) {
  switch (c.state) {
    case State::Tag:
      c.state = State::AttrName;
      break;
    case State::BeforeValue: {
      constexpr std::array<State, 7> kStart{State::Attr, State::Js,     State::Attr, State::Css,
                                            State::Url,  State::Srcset, State::Attr};
      // attr selects the state here, so it may be cleared only afterwards. No quote has been seen,
      // so the value counts as unquoted.
      c.state = kStart[static_cast<std::size_t>(c.attr)];
      c.delim = Delim::SpaceOrTagEnd;
      if (c.attr != AttrType::Html) c.attr = AttrType::None;  // srcdoc keeps its double escaping
      break;
    }
    case State::AfterName:
      // With no "=" after the name, what follows begins a new attribute, and the previous one's
      // type must not carry over.
      c.state = State::AttrName;
      c.attr = AttrType::None;
      break;
    default:
      break;
  }
  return c;
}

bool IsComment(State s) {
  switch (s) {
    case State::HtmlComment:
    case State::JsBlockComment:
    case State::JsLineComment:
    case State::JsHtmlOpenComment:
    case State::JsHtmlCloseComment:
    case State::CssBlockComment:
    case State::CssLineComment:
      return true;
    default:
      return false;
  }
}

// Attribute values in the Url, Srcset, Js or Css states are not covered, though they also lie
// within a tag.
bool IsInTag(State s) {
  switch (s) {
    case State::Tag:
    case State::AttrName:
    case State::AfterName:
    case State::BeforeValue:
    case State::Attr:
      return true;
    default:
      return false;
  }
}

bool IsInScriptLiteral(State s) {
  return s == State::JsDqStr || s == State::JsSqStr || s == State::JsBqStr || s == State::JsRegexp;
}

}  // namespace tmpl
