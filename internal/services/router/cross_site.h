#pragma once

#include "lib/http/handler.h"

namespace router {

// Refuses state-changing requests that a browser sends on behalf of another
// site. Browsers attach basic-auth credentials to any request to the site,
// including a form posted from a foreign page, so credentials alone do not
// show that the administrator meant the request. For every method but GET,
// HEAD and OPTIONS: with "Sec-Fetch-Site", only "same-origin" and "none"
// pass; without it, an "Origin" whose host and port differ from "Host" is
// refused. Requests with neither header (command-line clients) pass. A
// refusal is status 403 with the text "Forbidden".
http::Handler RefuseCrossSite();

}  // namespace router
