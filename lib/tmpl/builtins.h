#pragma once

// The built-in functions that take evaluated arguments (and and or are
// evaluated lazily by the executor; embed belongs to it too).

#include "lib/error/error.h"
#include "lib/tmpl/ast.h"
#include "lib/tmpl/budget.h"
#include "lib/tmpl/function.h"

namespace tmpl {

struct Arity {
  int min;
  int max;  // negative: no upper bound
};
Arity BuiltinArity(Builtin b);

// Runs builtin b; the text it makes is taken from `budget`.
error::Expected<Value> CallBuiltin(Builtin b, Args args, Budget& budget);

}  // namespace tmpl
