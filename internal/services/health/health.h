#pragma once

#include "internal/interfaces/app.h"
#include "lib/http/handler.h"

namespace health {

// The request function of "/healthz" for load balancers and monitors:
// 200 "ok" when the database answers a ping within one second, otherwise
// 503 with a short reason; plain text, never cached (no-store), answered
// directly so that a failing check is neither an error page nor a mail.
// At most one ping is under way at a time: requests that come while one is
// running wait (up to their second) for that one, so a hung database costs
// one waiting thread, not one per probe.
http::Handler HealthHandler(const interfaces::IApp& app);

}  // namespace health
