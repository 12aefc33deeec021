#pragma once

// Runs escaped trees over data. Everything a run changes lives in its own
// state, so any number of runs may share the trees at once.

#include <string>

#include "lib/error/error.h"
#include "lib/tmpl/ast.h"
#include "lib/tmpl/value.h"

namespace tmpl {

// The deepest nesting of template calls and blocks a run may reach.
inline constexpr int kMaxExecDepth = 1000;

struct ExecLimits {
  long max_steps = 0;  // nodes and loop rounds a run may take; 0: no limit
};

// Runs `tree` with `data` as dot and "$", appending to `out`. `page`, when
// set, is what {{embed}} writes (run with the same data); without it
// {{embed}} writes "layout called unexpectedly.".
error::Expected<void> Execute(const Tree& tree, const Value& data, std::string& out,
                              const Tree* page = nullptr, const ExecLimits& limits = {});

}  // namespace tmpl
