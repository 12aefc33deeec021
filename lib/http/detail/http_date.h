#pragma once

#include <string>

#include "lib/http/date.h"

namespace http::detail {

// The current time as an HTTP date (FormatHttpDate), recomputed at most once
// per second per thread.
const std::string& CurrentHttpDate();

}  // namespace http::detail
