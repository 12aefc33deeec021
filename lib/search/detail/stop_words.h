#pragma once

#include <xapian.h>

namespace search::detail {

// A new stopper of the Russian and English words that only join others
// (prepositions, conjunctions, particles, pronouns): a query need not find
// them, as every word of it must match. Phrases keep them.
Xapian::Stopper* MakeStopper();

}  // namespace search::detail
