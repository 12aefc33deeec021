#pragma once

#include <cstddef>

#include "lib/tmpl/value.h"

namespace tmpl {

// An estimate of the memory a value holds: its handle plus, for everything it
// reaches, the handles, text bytes and container slots. Shared parts are
// counted at every place they are reached, so the estimate errs upward. Meant
// for budgets (a cache's size cap), not for exact accounting.
std::size_t Footprint(const Value& value);

}  // namespace tmpl
