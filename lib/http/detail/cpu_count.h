#pragma once

#include <cstddef>

namespace http::detail {

// The number of CPUs this process may run on (its affinity mask), at least 1.
std::size_t UsableCpuCount();

}  // namespace http::detail
