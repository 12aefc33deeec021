#pragma once

#include <string_view>

#include "lib/error/error.h"

namespace interfaces {

// IMailer sends one plain-text mail per call to one recipient. A sender
// without complete settings reports success and sends nothing. Send may run
// on several threads at once; each call uses its own connection.
class IMailer {
 public:
  virtual ~IMailer() = default;
  virtual error::Expected<void> Send(std::string_view recipient, std::string_view subject,
                                     std::string_view text) const = 0;
};

}  // namespace interfaces
