#pragma once

#include <cstdint>
#include <string>

namespace models {

// One tag as stored: its name (Tag) and its slug (URL).
struct Tag {
  std::int64_t ID = 0;
  std::string Tag;
  std::string URL;
};

// One link row: article ArticleID carries tag TagID.
struct TagLink {
  std::int64_t ArticleID = 0;
  std::int64_t TagID = 0;
};

}  // namespace models
