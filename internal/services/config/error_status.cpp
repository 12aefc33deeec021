/*
 * Chooses an error page's status: 200 with code 404 gives 404, 403 with 404 stays 403, and 200
 * with 0 gives 500.
 */
#include "internal/services/config/error_status.h"

namespace config {
namespace {

bool IsErrorStatus(int status) { return status >= 400 && status <= 599; }

}  // namespace

int ErrorPageStatus(int response_status, int err_code) {
  if (IsErrorStatus(response_status)) return response_status;
  if (IsErrorStatus(err_code)) return err_code;
  return 500;
}

}  // namespace config
