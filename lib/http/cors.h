#pragma once

#include "lib/http/kept.h"

namespace http {

// Cross-origin middleware with the default settings: any origin, the
// methods GET, POST, HEAD, PUT, DELETE, PATCH, no credentials, no exposed
// headers, no maximum age. A request other than OPTIONS gets "Vary: Origin"
// and "Access-Control-Allow-Origin: *" and is handed on; every OPTIONS
// request is answered as a preflight with 204 and not handed on. Both its
// parts do the same, so the kept part answers every request it sees.
Route Cors();

}  // namespace http
