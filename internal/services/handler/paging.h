#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/tmpl/value.h"

namespace handler {

// One page of a paged list: which page, of how many, and the rows it takes.
struct Page {
  std::int64_t number = 1;
  std::int64_t count = 1;  // at least 1: an empty list is one empty page
  std::int64_t size = 0;

  std::int64_t Offset() const { return (number - 1) * size; }
};

// The page number in a path segment: a plain positive decimal without a
// leading zero and of at most 15 digits ("2", not "02", "+2", "2x" or "0").
// Anything else is no page, which the pages answer as not found.
std::optional<std::int64_t> ParsePageNumber(std::string_view segment);

// Page `number` of `total` rows at `size` a page; none when the list has no
// such page (the first page always exists).
std::optional<Page> PageOf(std::int64_t number, std::int64_t total, std::int64_t size);

// The path of page `number` of the list whose first page is at `firstPath`:
// the first page itself, else "<firstPath>/page/N" ("/page/N" for "/").
std::string PagePath(std::string_view firstPath, std::int64_t number);

// The paging keys of a page's render data: "pageNumber", "pageCount",
// "prevPageURL" and "nextPageURL" (paths, empty on the first and the last
// page) and "titleSuffix" (" — страница N" from page 2 on, for <title>).
void AddPager(tmpl::Map& data, const Page& page, std::string_view firstPath);

}  // namespace handler
