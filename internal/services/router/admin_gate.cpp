/*
 * Puts a lockout for repeated failed logins in front of the admin area's authentication.
 * ReadAdminGuard turns the settings into a failed-login table, a proxy list and a policy text, and
 * AdminGate captures them in a handler that runs per request: headers, client address, lockout
 * test, then the wrapped authentication, whose outcome goes back into the table. That table
 * carries the state from one request to the next.
 */
#include "internal/services/router/admin_gate.h"

#include <chrono>
#include <string>

#include "internal/services/env/settings.h"
#include "internal/services/site/site.h"
#include "lib/http/basic_auth.h"
#include "lib/http/content_policy.h"
#include "lib/http/ctx.h"
#include "lib/http/status.h"
#include "lib/logger/logger.h"
#include "lib/monitor/monitor.h"

namespace router {

AdminGuard ReadAdminGuard(const interfaces::IEnv& env) {
  const env::Settings& settings = env.GetSettings();
  http::LoginThrottle::Limits limits;
  limits.max_failures = static_cast<std::size_t>(settings.adminMaxFailures.value);
  limits.lock = settings.adminLockMinutes.value;
  return AdminGuard{std::make_shared<http::LoginThrottle>(limits), settings.trustedProxies.value,
                    AdminContentPolicy()};
}

std::string AdminContentPolicy() {
  const monitor::PageParts metrics = monitor::Parts();
  // The fixed text parses; a test holds it to that.
  http::ContentPolicy policy =
      http::ContentPolicy::Parse(site::ContentPolicy).value_or(http::ContentPolicy());
  // The hashes are computed from the script and style texts themselves, so editing either needs no
  // change here. frame-ancestors does not fall back to default-src, so it has to be named to take
  // effect.
  policy.Allow("script-src", http::HashSource(metrics.script))
      .Allow("style-src", http::HashSource(metrics.style))
      .Allow("frame-ancestors", "'self'");
  return policy.Text();
}

http::Handler AdminGate(http::Handler auth, AdminGuard guard) {
  return [auth = std::move(auth), guard = std::move(guard)](http::Ctx& c) -> error::Expected<void> {
    // Never kept by a browser or a proxy, framed only by the site itself.
    c.SetHeader("Content-Security-Policy", guard.contentPolicy);
    c.SetHeader("X-Frame-Options", "SAMEORIGIN");
    c.SetHeader("Cache-Control", "no-store");

    const std::string client = http::ResolveClientAddress(c, guard.proxies);
    c.SetLocal(std::string(http::kClientAddressLocal), client);

    const bool tried = !c.Header("Authorization").empty();
    // This returns before auth runs, so a locked-out client gets the same 429 for a right password
    // as for a wrong one.
    if (const std::int64_t wait = guard.throttle->LockedFor(client, tried); wait > 0) {
      c.SetHeader("Retry-After", std::to_string(wait));
      c.ContentType("text/plain; charset=utf-8");
      return c.SendStatus(http::status::kTooManyRequests);
    }

    error::Expected<void> result = auth(c);
    // The outcome is read from the user local and not from result, which can also carry an error
    // of the page behind the login. A refused request without the header, such as a browser's
    // first visit, counts neither way.
    if (c.Locals(http::kUserLocal) != nullptr) {
      guard.throttle->Succeeded(client);
    } else if (tried) {
      const auto& limits = guard.throttle->limits();
      switch (guard.throttle->Failed(client)) {
        case http::LoginThrottle::Failure::kLocked:
          logger::Print(
              "admin: " + (client.empty() ? std::string("unknown") : http::LoginThrottle::KeyOf(client)) +
              " locked out for " +
              std::to_string(std::chrono::duration_cast<std::chrono::minutes>(limits.lock).count()) +
              " min after " + std::to_string(limits.max_failures) + " failed logins");
          break;
        case http::LoginThrottle::Failure::kTableFull:
          logger::Print("admin: the failed-login table is full of locked-out clients (" +
                        std::to_string(limits.capacity) + "); clients not in it share one try every " +
                        std::to_string(limits.full_table_try_every.count()) + " s");
          break;
        case http::LoginThrottle::Failure::kCounted:
          break;
      }
    }
    return result;
  };
}

}  // namespace router
