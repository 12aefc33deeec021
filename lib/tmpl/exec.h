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

// What a run found out about its output beyond the bytes.
struct RenderInfo {
  // A function registered as time-dependent (such as "now") was called, so
  // the same data may render differently a moment later.
  bool time_dependent = false;
};

// Marks the forms execution takes a short road for, in the whole tree;
// call once the tree is final (escaped). Unmarked trees run the same, only
// slower.
void Prepare(Tree& tree);

// Runs `tree` with `data` as dot and "$", appending to `out`. `page`, when
// set, is what {{embed}} writes (run with the same data); without it
// {{embed}} writes "layout called unexpectedly.". `info`, when given, is
// filled in (flags are only ever set, so one info can gather several runs).
error::Expected<void> Execute(const Tree& tree, const Value& data, std::string& out,
                              const Tree* page = nullptr, const ExecLimits& limits = {},
                              RenderInfo* info = nullptr);

}  // namespace tmpl
