#pragma once

#include <memory>
#include <string>

#include "internal/interfaces/env.h"
#include "lib/error/error.h"
#include "lib/http/client_address.h"
#include "lib/http/handler.h"
#include "lib/http/login_throttle.h"

namespace router {

// What guards the admin area besides the password: the failed-login table,
// the proxies whose "X-Forwarded-For" names the client and the
// Content-Security-Policy of its answers.
struct AdminGuard {
  std::shared_ptr<http::LoginThrottle> throttle;
  http::TrustedProxies proxies;
  std::string contentPolicy;
};

// The guard from ADMIN_MAX_FAILURES, ADMIN_LOCK_MINUTES and TRUSTED_PROXIES,
// with AdminContentPolicy.
AdminGuard ReadAdminGuard(const interfaces::IEnv& env);

// The admin pages' Content-Security-Policy: the site's own policy (images,
// media and frames of article bodies included, which the preview shows),
// the metrics page's inline style and script by their hashes, and framing
// by the site's own pages only, so that the editor can show its preview.
std::string AdminContentPolicy();

// The admin area's middleware: sets the admin answers' headers first
// (Content-Security-Policy, "X-Frame-Options: SAMEORIGIN", "Cache-Control:
// no-store"), so that the 401 and 429 answers carry them too; resolves the client address (kept in the
// locals under http::kClientAddressLocal), answers a locked-out address with
// 429 "Too Many Requests" and "Retry-After" without looking at its
// credentials, and otherwise runs `auth` (basic authentication), counting a
// rejected "Authorization" header as a failed login and an accepted one as a
// success. Locking a client logs one line, and so does a full table of
// locked-out clients the first time it turns a failure away.
http::Handler AdminGate(http::Handler auth, AdminGuard guard);

}  // namespace router
