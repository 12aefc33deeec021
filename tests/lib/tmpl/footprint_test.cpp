// The memory estimate of render data reaches every text, however nested.

#include "lib/tmpl/footprint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/lib/tmpl/fixture.h"

namespace tmpl_test {
namespace {

TEST(Footprint, CountsTextsInMapsListsAndRecords) {
  const std::string big(10'000, 'x');
  const struct {
    const char* what;
    tmpl::Value value;
  } cases[] = {
      {"a text", tmpl::Value(big)},
      {"a map's text", tmpl::Map{{"body", big}}},
      {"a map's key", tmpl::Map{{big, 1}}},
      {"a list's text", std::vector<std::string>{"a", big}},
      {"a record's field in a list in a map",
       tmpl::Map{{"tags", std::vector<TagView>{{1, "go", "Go"}, {2, big, "C++"}}}}},
  };
  for (const auto& c : cases) {
    const std::size_t bytes = tmpl::Footprint(c.value);
    EXPECT_GE(bytes, big.size()) << c.what;
    EXPECT_LT(bytes, big.size() + 2'000) << c.what;  // an estimate, not a multiple
  }
  EXPECT_LT(tmpl::Footprint(tmpl::Value(1)), 100u);
}

}  // namespace
}  // namespace tmpl_test
