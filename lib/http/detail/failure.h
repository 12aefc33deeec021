#pragma once

#include "lib/error/error.h"

namespace http::detail {

// The exception being handled (call only inside a catch block) as an error:
// a thrown error::Error is itself, anything else an error with its text.
error::Error ErrorFromCurrentException();

}  // namespace http::detail
