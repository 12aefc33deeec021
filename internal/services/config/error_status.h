#pragma once

namespace config {

// The status an error page goes out with. An error status (4xx/5xx) that the
// failing handler set already stands; otherwise the error's own code when it
// is an error status, else 500. `err_code` is the error's code, 500 for an
// error that carries none.
int ErrorPageStatus(int response_status, int err_code);

}  // namespace config
