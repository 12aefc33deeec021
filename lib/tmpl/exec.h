#pragma once

// Runs escaped trees over data. Everything a run changes lives in its own
// state, so any number of runs may share the trees at once.

#include <cstddef>
#include <string>

#include "lib/error/error.h"
#include "lib/tmpl/ast.h"
#include "lib/tmpl/value.h"

namespace tmpl {

// The deepest nesting of template calls and blocks a run may reach.
inline constexpr int kMaxExecDepth = 1000;

struct ExecLimits {
  long max_steps = 0;  // nodes and loop rounds a run may take; 0: no limit
  // Bytes of text a run may make: its output, and the texts functions build
  // on the way (printf, print, html, ...), which are output in the making;
  // 0: no limit. A run that needs more fails with an error, before making
  // the bytes wherever their number is known ahead (an escaped value is
  // counted once written). The default suits web pages: a large one is a
  // few hundred KiB, so 64 MiB never refuses a real page, yet it stops a
  // runaway template (a loop over a wide printf, a page that embeds
  // itself) long before the text takes a server's memory.
  std::size_t max_output_bytes = 64 << 20;
};

// What a run found out about its output beyond the bytes.
struct RenderInfo {
  // A function registered as time-dependent (such as "now") was called, so
  // the same data may render differently a moment later.
  bool time_dependent = false;
  // Then, the finest part of such a function's time the output shows: a
  // page that prints only the year of "now" is the same until New Year.
  // kSecond when the time was used in another way (printed whole, passed to
  // a function, compared) or a time-dependent function gave no time.
  TimeUnit time_unit = TimeUnit::kYear;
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
