#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace markdown::detail {

// The id a heading's text gives before it is made unique (see Render).
std::string Slug(std::string_view text);

// Hands out the ids of one document's headings, in order: each is the
// heading's Slug, made unique with the first free suffix "-1", "-2", ...
class HeadingIds {
 public:
  std::string Next(std::string_view text);

 private:
  std::unordered_set<std::string> used_;
  // Per slug, the last suffix tried, so that many equal headings cost no
  // more than distinct ones.
  std::unordered_map<std::string, std::size_t> lastSuffix_;
};

}  // namespace markdown::detail
