#pragma once

#include <functional>

#include "lib/error/error.h"

namespace http {

class Ctx;

// A request function or middleware: answers through the Ctx and reports a
// failure as an error value, which the application's error handler receives.
using Handler = std::function<error::Expected<void>(Ctx&)>;

// The one application-wide error handler. It sees the response as it stands
// (status, headers) and may write a page; an error it returns makes the
// answer a 500 "Internal Server Error".
using ErrorHandler = std::function<error::Expected<void>(Ctx&, const error::Error&)>;

}  // namespace http
