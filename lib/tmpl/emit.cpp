/*
 * Turns an action's value into text and passes it through a chain of escapers, appending the final
 * result to the caller's string. Emit takes a Value and hands its text, or its JavaScript form, to
 * Run, which feeds one step's output to the next. EmitText does the same for plain text, and
 * TextWriterFor picks a Chain function with the steps built in. Intermediate results live in three
 * per-thread buffers: two alternate between steps, and the third is lent to ActionText.
 */
#include "lib/tmpl/emit.h"

#include "lib/tmpl/escape_css.h"
#include "lib/tmpl/escape_html.h"
#include "lib/tmpl/escape_js.h"
#include "lib/tmpl/escape_url.h"
#include "lib/tmpl/print.h"

namespace tmpl {
namespace {

[[gnu::always_inline]] inline void Apply(Escaper e, std::string_view in, bool trusted, std::string& out) {
  switch (e) {
    case Escaper::Html:
      return EscapeHtml(in, trusted, out);
    case Escaper::Rcdata:
      return EscapeRcdata(in, trusted, out);
    case Escaper::Attr:
      return EscapeAttr(in, trusted, out);
    case Escaper::AttrUnquoted:
      return EscapeAttrUnquoted(in, trusted, out);
    case Escaper::AttrName:
      return FilterAttrName(in, out);
    case Escaper::Comment:
      return;
    case Escaper::UrlFilter:
      return FilterUrl(in, out);
    case Escaper::UrlNormalize:
      return NormalizeUrl(in, out);
    case Escaper::UrlQuery:
      return EscapeUrlPart(in, out);
    case Escaper::Srcset:
      return FilterSrcset(in, out);
    case Escaper::JsString:
      return EscapeJsString(in, out);
    case Escaper::JsRegexp:
      return EscapeJsRegexp(in, out);
    case Escaper::CssValue:
      return FilterCssValue(in, out);
    case Escaper::CssString:
      return EscapeCssString(in, out);
    case Escaper::JsValue:
      return;  // takes the value itself; see Emit
  }
}

// Intermediate results go to per-thread buffers that keep their capacity,
// so steady-state rendering allocates nothing here.
thread_local std::string scratch[3];

// Starts at step `first`, so that Emit can skip a step it has already done itself. Only the last
// step appends to `out`.
void Run(const EscaperChain& steps, std::uint8_t first, std::string_view in, bool trusted, std::string& out) {
  for (std::uint8_t k = first; k < steps.size; ++k) {
    bool last = k + 1 == steps.size;
    if (steps.steps[k] == Escaper::UrlFilter && !last) {
      // The view is just pointed at other text, so this step uses no buffer. As the last step the
      // filter goes through Apply instead, because its result must then reach `out`.
      if (!IsSafeUrl(in)) in = kBlockedUrl;  // a filter passes or replaces: no copy needed
      trusted = false;
      continue;
    }
    // Neighbouring steps get different buffers: step 0 writes scratch[0], and step 1 reads it
    // while writing scratch[1]. With a single buffer, clear() would wipe the step's own input.
    std::string& target = last ? out : scratch[k % 2];
    if (!last) target.clear();
    Apply(steps.steps[k], in, trusted, target);
    in = target;
    // The flag describes the original value only. Once a step has rewritten the text, the next one
    // must escape it in full.
    trusted = false;
  }
}

// A chain fixed at compile time: the same steps as Run, for a plain text,
// without dispatch.
template <std::size_t K, Escaper E, Escaper... Rest>
void Chain(std::string_view in, std::string& out) {
  if constexpr (sizeof...(Rest) == 0) {
    Apply(E, in, false, out);
  } else if constexpr (E == Escaper::UrlFilter) {
    // K counts the steps and serves only to choose the buffer by parity, as k does in Run.
    Chain<K + 1, Rest...>(IsSafeUrl(in) ? in : kBlockedUrl, out);
  } else {
    std::string& target = scratch[K % 2];
    target.clear();
    Apply(E, in, false, target);
    Chain<K + 1, Rest...>(target, out);
  }
}

// The chain must match in length and order, so a chain that merely begins with these steps is not
// taken for them.
template <Escaper... E>
bool Is(const EscaperChain& c) {
  constexpr Escaper want[] = {E...};
  if (c.size != sizeof...(E)) return false;
  for (std::size_t i = 0; i < sizeof...(E); ++i) {
    if (c.steps[i] != want[i]) return false;
  }
  return true;
}

}  // namespace

TextWriter TextWriterFor(const EscaperChain& c) {
  using enum Escaper;
  if (Is<Html>(c)) return &Chain<0, Html>;
  if (Is<Rcdata>(c)) return &Chain<0, Rcdata>;
  if (Is<Attr>(c)) return &Chain<0, Attr>;
  if (Is<AttrUnquoted>(c)) return &Chain<0, AttrUnquoted>;
  if (Is<JsString>(c)) return &Chain<0, JsString>;
  if (Is<CssString>(c)) return &Chain<0, CssString>;
  if (Is<UrlNormalize, Attr>(c)) return &Chain<0, UrlNormalize, Attr>;
  if (Is<UrlFilter, UrlNormalize, Attr>(c)) return &Chain<0, UrlFilter, UrlNormalize, Attr>;
  if (Is<UrlQuery, Attr>(c)) return &Chain<0, UrlQuery, Attr>;
  if (Is<JsString, Attr>(c)) return &Chain<0, JsString, Attr>;
  return nullptr;
}

void EmitText(std::string_view text, const EscaperChain& chain, std::string& out) {
  // A single step needs no intermediate buffer and can write straight to `out`.
  if (chain.size == 1) return Apply(chain.steps[0], text, false, out);
  Run(chain, 0, text, false, out);
}

bool Emit(const Value& v, const EscaperChain& chain, std::string& out) {
  EscaperChain steps = chain;
  if (steps.size == 0) steps.Add(Escaper::Html);  // never reached for escaped trees; fail safe
  std::string_view in;
  bool trusted = v.kind() == Kind::Html;
  std::uint8_t first = 0;
  if (steps.steps[0] == Escaper::JsValue) {
    if (steps.size == 1) {
      JsValue(v, out);
      return true;
    }
    // JsValue appends, so the buffer is emptied first. Run then begins at step 1, which writes
    // scratch[1] and leaves this input intact.
    scratch[0].clear();
    JsValue(v, scratch[0]);
    in = scratch[0];
    trusted = false;
    // Printing into scratch[2] keeps the text clear of the two buffers Run writes. A failure
    // returns before `out` has been touched.
    first = 1;
  } else if (!ActionText(v, scratch[2], in)) {
    return false;
  }
  Run(steps, first, in, trusted, out);
  return true;
}

}  // namespace tmpl
