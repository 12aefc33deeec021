#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

// The bytes of a gzip stream, to check a compressed answer against the plain
// one; nullopt when `packed` is not one whole gzip stream.
std::optional<std::string> Gunzip(std::string_view packed);

}  // namespace testsupport
