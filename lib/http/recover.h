#pragma once

#include "lib/http/handler.h"

namespace http {

// Failure-recovery middleware: hands the request on and turns a failure
// thrown by anything after it into a returned error (a thrown error::Error
// as itself, anything else as an error with its text), which reaches the
// error handler. Nothing is printed.
Handler Recover();

}  // namespace http
