#pragma once

#include "internal/interfaces/app.h"
#include "lib/error/error.h"

namespace router {

// Registers the public pages "/", "/tag/:tag" and "/article/:article", the
// feeds "/feed.atom" and "/tag/:tag/feed.atom", "/sitemap.xml" and
// "/robots.txt" (GET and HEAD), the health check "/healthz" and, when both
// admin credentials are set, the admin area under "/admin" behind basic
// authentication and the failed-login throttle. Fails on a malformed
// ADMIN_MAX_FAILURES, ADMIN_LOCK_MINUTES or TRUSTED_PROXIES.
error::Expected<void> ApplyRoutes(const interfaces::IApp& app);

}  // namespace router
