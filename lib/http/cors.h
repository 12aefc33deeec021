#pragma once

#include "lib/http/handler.h"

namespace http {

// Cross-origin middleware with the default settings: any origin, the
// methods GET, POST, HEAD, PUT, DELETE, PATCH, no credentials, no exposed
// headers, no maximum age. A request other than OPTIONS gets "Vary: Origin"
// and "Access-Control-Allow-Origin: *" and is handed on; every OPTIONS
// request is answered as a preflight with 204 and not handed on.
Handler Cors();

}  // namespace http
