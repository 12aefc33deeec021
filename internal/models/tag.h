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

}  // namespace models
