#pragma once

// Printing values as text: how an action prints its value, and the print,
// println and printf functions (with the verbs %v %s %d %q %t %f %e %g %x
// %X %c %o %b and %%).

#include <string>
#include <string_view>

#include "lib/tmpl/budget.h"
#include "lib/tmpl/function.h"
#include "lib/tmpl/value.h"

namespace tmpl {

// The deepest nesting of lists, maps and records that is printed or
// encoded; deeper data is an error rather than a risk to the stack.
inline constexpr int kMaxValueDepth = 200;

// Appends v as the %v verb prints it ("<nil>" for nil). Returns false
// (with partial output) when v is nested too deeply.
bool AppendPrinted(const Value& v, std::string& out);

// The text an action writes for v: texts as they are, nil as nothing,
// everything else as printed (into `scratch` when it needs room). False
// when v is nested too deeply.
bool ActionText(const Value& v, std::string& scratch, std::string_view& text);

// The print functions append to `out`, taking what they write from
// `budget`. False when a value is nested too deeply or the text does not
// fit (then budget.spent()); a large width or a repeated long argument is
// refused before its bytes are made.
bool Sprint(Args args, Budget& budget, std::string& out);
bool Sprintln(Args args, Budget& budget, std::string& out);
bool Sprintf(std::string_view format, Args args, Budget& budget, std::string& out);

// Appends s quoted with Go-style escapes ("a\n\"b\"").
void AppendQuoted(std::string_view s, std::string& out);

}  // namespace tmpl
