/*
 * Checks that a separator follows each third zero-based index unless it ends the list: (2, 6)
 * breaks, (5, 6) does not.
 */
#include <gtest/gtest.h>

#include "internal/services/config/config.h"

namespace {

TEST(Gridsep, BreaksAfterEveryThirdItemButTheLast) {
  const struct {
    std::int64_t i, l;
    bool want;
  } cases[] = {{2, 6, true},  {5, 6, false}, {2, 3, false}, {0, 1, false},
               {8, 10, true}, {3, 6, false}, {1, 6, false}};
  for (const auto& c : cases) EXPECT_EQ(config::gridsep(c.i, c.l), c.want) << c.i << ", " << c.l;
}

}  // namespace
