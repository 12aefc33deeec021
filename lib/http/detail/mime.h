#pragma once

#include <string_view>

namespace http::detail {

// The content type for a file name's extension (any case), or empty.
std::string_view TypeByExtension(std::string_view file_name);

// The content type that the first bytes of a file suggest (at most 512 are
// looked at): known signatures, else plain text or "application/octet-stream".
std::string_view SniffContentType(std::string_view head);

}  // namespace http::detail
