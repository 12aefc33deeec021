#pragma once

#include <string>

namespace mysql {

// A text read from a nullable column: NULL reads as Valid == false with an
// empty String.
struct NullString {
  std::string String;
  bool Valid = false;

  friend bool operator==(const NullString&, const NullString&) = default;
};

}  // namespace mysql
