#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <string>

namespace dto {

// One tag's view: its slug (URL) and display name (Tag). Described so that
// templates reach the fields by name.
struct TagDTO {
  std::int64_t ID = 0;
  std::string URL;
  std::string Tag;
};

BOOST_DESCRIBE_STRUCT(TagDTO, (), (ID, URL, Tag))

}  // namespace dto
