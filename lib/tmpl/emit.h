#pragma once

// Writes an action's value through the escapers its context chose.

#include <string>

#include "lib/tmpl/ast.h"
#include "lib/tmpl/value.h"

namespace tmpl {

// Appends v, escaped by `chain`, to `out`. False when v is nested too
// deeply to print.
bool Emit(const Value& v, const EscaperChain& chain, std::string& out);

// The same for a plain (untrusted) text; `chain` must not start with the
// JavaScript value escaper, which needs the value itself.
void EmitText(std::string_view text, const EscaperChain& chain, std::string& out);

// EmitText for one chain, fixed ahead: a function for the common chains
// (HTML text, attributes, URLs in attributes, ...), null for the rest.
TextWriter TextWriterFor(const EscaperChain& chain);

}  // namespace tmpl
