#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace http::detail {

// The file a request path names below a static root, as a relative path:
// escapes decoded, "." and ".." resolved (never above the root), repeated
// slashes merged; "" is the root itself. Nullopt for an escape that is not
// two hex digits or a decoded NUL byte: such a path names no file.
std::optional<std::string> CleanStaticPath(std::string_view path);

}  // namespace http::detail
