#pragma once

// The escaper's state machine over template text: each function takes the
// context at the start of `s` and returns the context after the part of `s`
// it consumed (at least one byte unless `s` is empty).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "lib/tmpl/context.h"

namespace tmpl {

struct Step {
  Step(Context c, std::size_t n, std::string e = {}) : context(c), consumed(n), error(std::move(e)) {}
  Context context;
  std::size_t consumed;
  std::string error;  // set when context.state is State::Error
};

// One transition in the context's state.
Step Transition(const Context& c, std::string_view s);

// The context after text that may end an attribute value or a special
// element (<script>, <style>, <title>, <textarea>).
Step ContextAfterText(const Context& c, std::string_view s);

// What kind of content an attribute carries, by its (lower-case) name.
enum class AttrContent { Plain, Url, Css, Js, Srcset, Html, Unsafe };
AttrContent AttrContentOf(std::string_view name);

// The position of "</tag" (case-insensitive, followed by a tag-end
// separator) in s, or npos.
std::size_t IndexTagEnd(std::string_view s, std::string_view tag);

// Per-state transitions (transition_html.cpp, transition_script.cpp).
Step TText(Context c, std::string_view s);
Step TTag(Context c, std::string_view s);
Step TAttrName(Context c, std::string_view s);
Step TAfterName(Context c, std::string_view s);
Step TBeforeValue(Context c, std::string_view s);
Step THtmlComment(Context c, std::string_view s);
Step TSpecialTagEnd(Context c, std::string_view s);
Step TUrl(Context c, std::string_view s);
Step TJs(Context c, std::string_view s);
Step TJsDelimited(Context c, std::string_view s);
Step TBlockComment(Context c, std::string_view s);
Step TLineComment(Context c, std::string_view s);
Step TCss(Context c, std::string_view s);
Step TCssString(Context c, std::string_view s);

bool IsJsIdentPart(unsigned char c);

}  // namespace tmpl
