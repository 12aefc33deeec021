#pragma once

#include <utility>

#include "lib/error/error.h"

namespace handler {

// The error a page returns for a failed single read: the framework's
// not-found error when the store found no row, else the store's own error.
error::Error NotFoundIfNoRows(const error::Error& err);

// The result of a single read with that error in place of a failure, for
// ERROR_TRY_ASSIGN.
template <class T>
error::Expected<T> NotFoundIfNoRows(error::Expected<T> result) {
  if (!result) return std::unexpected(NotFoundIfNoRows(result.error()));
  return result;
}

}  // namespace handler
