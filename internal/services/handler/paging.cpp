/*
 * Takes a page number from the URL to the template's links. ParsePageNumber reads the path
 * segment, PageOf checks the number against the row count, and AddPager writes the links to the
 * pages on either side, built by PagePath in the form ParsePageNumber accepts.
 */
#include "internal/services/handler/paging.h"

#include <charconv>

namespace handler {

std::optional<std::int64_t> ParsePageNumber(std::string_view segment) {
  constexpr std::size_t kMaxDigits = 15;  // far beyond any page, and no overflow in offsets
  if (segment.empty() || segment.size() > kMaxDigits || segment.front() == '0') return std::nullopt;
  std::int64_t number = 0;
  const char* end = segment.data() + segment.size();
  auto [at, failed] = std::from_chars(segment.data(), end, number);
  // from_chars takes a leading "-"; a plain number is digits alone.
  if (failed != std::errc() || at != end || segment.front() == '-') return std::nullopt;
  return number;
}

std::optional<Page> PageOf(std::int64_t number, std::int64_t total, std::int64_t size) {
  if (size <= 0 || number < 1) return std::nullopt;
  // Rounds up: 21 rows at 10 a page give (21 + 9) / 10 = 3 pages, and 20 rows give 2.
  const std::int64_t count = total <= 0 ? 1 : (total + size - 1) / size;
  if (number > count) return std::nullopt;
  return Page{number, count, size};
}

std::string PagePath(std::string_view firstPath, std::int64_t number) {
  if (number <= 1) return std::string(firstPath);
  std::string path(firstPath);
  // Keeps "/" from becoming "//page/2".
  if (path.ends_with('/')) path.pop_back();
  return path + "/page/" + std::to_string(number);
}

void AddPager(tmpl::Map& data, const Page& page, std::string_view firstPath) {
  data.insert_or_assign("pageNumber", page.number);
  data.insert_or_assign("pageCount", page.count);
  data.insert_or_assign("prevPageURL",
                        page.number > 1 ? PagePath(firstPath, page.number - 1) : std::string());
  data.insert_or_assign("nextPageURL",
                        page.number < page.count ? PagePath(firstPath, page.number + 1) : std::string());
  // Page 1 adds no such key at all, unlike the two URLs, which are set to empty strings.
  if (page.number > 1) data.insert_or_assign("titleSuffix", " — страница " + std::to_string(page.number));
}

}  // namespace handler
