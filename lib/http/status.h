#pragma once

#include <string>
#include <string_view>

#include "lib/error/error.h"

namespace http {

// The standard reason phrase of an HTTP status code ("Not Found"), or an
// empty text for a code without one.
std::string_view StatusText(int code);

// An error of the framework's kind: `code` and a message, which defaults to
// the code's reason phrase. NewError(404) is the not-found error.
error::Error NewError(int code, std::string message = {});

// The status an error stands for: its own code when it is of the framework's
// kind, else 500.
int ErrorStatus(const error::Error& err);

}  // namespace http
