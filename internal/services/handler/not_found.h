#pragma once

#include "lib/error/error.h"

namespace handler {

// The error a page returns for a failed single read: the framework's
// not-found error when the store found no row, else the store's own error.
error::Error NotFoundIfNoRows(const error::Error& err);

}  // namespace handler
