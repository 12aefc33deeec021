/*
 * Maps a missing database row to a 404 and passes other errors through unchanged.
 */
#include "internal/services/handler/not_found.h"

#include "lib/http/status.h"
#include "lib/mysql/errors.h"

namespace handler {

error::Error NotFoundIfNoRows(const error::Error& err) {
  return err.Is(mysql::ErrNoRows) ? http::NewError(http::status::kNotFound) : err;
}

}  // namespace handler
