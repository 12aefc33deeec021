#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/models/tag.h"
#include "lib/error/error.h"
#include "lib/search/index.h"

namespace interfaces {

// One article found: what its result shows, as indexed (the publish time as
// stored), and a snippet of its text around the query's words (HTML: the
// text escaped, the words in <mark>).
struct SearchHit {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;
  std::vector<models::Tag> Tags;
  std::string Snippet;
};

struct SearchResults {
  std::vector<SearchHit> hits;  // best first
  std::size_t total = 0;        // every match; an estimate when not exact
  bool exact = true;
  std::string suggestion;  // a close spelling that finds articles, when nothing matched
};

// ISearch finds public articles by their words. It is derived from the
// stores and rebuilt whole in the background whenever the page cache's
// generation moves; until the first build is done Find fails with
// search::ErrNotReady. A query that is not UTF-8 fails with
// search::ErrInvalidUtf8. Safe from any number of threads.
class ISearch {
 public:
  virtual ~ISearch() = default;
  virtual error::Expected<SearchResults> Find(std::string_view query, std::size_t offset,
                                              std::size_t limit) const = 0;
  virtual bool Ready() const = 0;
  // Builds completed so far: answers of one generation may be shared.
  virtual std::uint64_t Generation() const = 0;
};

}  // namespace interfaces
