#pragma once

#include <string>
#include <string_view>

#include <vector>

#include "lib/http/detail/core.h"
#include "lib/http/limits.h"

namespace http::detail {

// The bytes a connection would send back for the bytes in `input`, read as
// one connection's stream that ends after them; handlers run inline.
std::string ServeBytes(const Core& core, std::string_view input,
                       const std::vector<LargeBody>* large_bodies = nullptr);

}  // namespace http::detail
