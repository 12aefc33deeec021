#pragma once

#include <string>
#include <string_view>

namespace models {

// Which published articles a read is for: those whose publish time has
// come by `until` (a stored date-time text of the server's zone,
// "2025-03-04 10:00:00"), compared in SQL as `publish_time <= ?`. Readers
// see the articles published by now; the admin's lists see every published
// one, scheduled ones too (Ever).
struct PublishedBy {
  std::string until;

  // No DATETIME comes after this one.
  static PublishedBy Ever() { return PublishedBy{"9999-12-31 23:59:59"}; }

  // Whether an article published at `publishTime` (as stored) is out by
  // `until`. Both texts are of the stored shape, whose order as texts is
  // their order in time.
  bool Shows(std::string_view publishTime) const { return publishTime <= std::string_view(until); }
};

}  // namespace models
