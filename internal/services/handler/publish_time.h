#pragma once

#include <ctime>
#include <string_view>

#include "lib/error/error.h"

namespace handler {

// A stored publish time (UTC) as whole seconds since the epoch, for
// Last-Modified; a text that does not parse gives the date parser's failure.
error::Expected<std::time_t> PublishSeconds(std::string_view stored);

}  // namespace handler
