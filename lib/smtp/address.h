#pragma once

#include <string>
#include <string_view>

#include "lib/error/error.h"

namespace smtp {

struct HostPort {
  std::string host;
  std::string port;
};

// Splits "host:port" or "[v6-address]:port". A host holding a colon must be
// bracketed; the brackets are not part of the returned host.
error::Expected<HostPort> SplitHostPort(std::string_view address);

}  // namespace smtp
