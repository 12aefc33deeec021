#include <string>
#include <utility>
#include <vector>

#include "internal/interfaces/env.h"
#include "internal/services/config/config.h"
#include "internal/services/env/settings.h"
#include "internal/services/site/site.h"
#include "lib/http/content_policy.h"
#include "lib/tmpl/engine.h"
#include "lib/tmpl/value.h"

namespace config {
namespace {

// Where Google Analytics' own script (loaded by the snippet) loads more
// script from and sends its hits to; its images are https: already.
constexpr std::string_view kAnalyticsScripts = "https://*.googletagmanager.com";
constexpr std::string_view kAnalyticsConnections =
    "https://*.google-analytics.com https://*.analytics.google.com https://*.googletagmanager.com";

}  // namespace

http::ContentPolicy PublicContentPolicy(const interfaces::IEnv& env, const tmpl::Engine& views) {
  // The fixed text parses; a test holds it to that.
  http::ContentPolicy policy =
      http::ContentPolicy::Parse(site::ContentPolicy).value_or(http::ContentPolicy());
  if (env.IsGAEnabled()) {
    // Kept pages are the same bytes for every visitor, so the snippet's
    // inline scripts are allowed by hash, not by a nonce. A snippet that
    // fails to render fails on every page too, and allows nothing.
    std::string snippet;
    if (views.Render(snippet, "partials/ga", tmpl::Value(tmpl::Map{}))) policy.AllowScriptsOf(snippet);
    policy.Allow("script-src", kAnalyticsScripts).Allow("connect-src", kAnalyticsConnections);
  }
  policy.Merge(env.GetSettings().cspExtra.value);
  return policy;
}

std::vector<std::pair<std::string, std::string>> SecurityHeaders(const interfaces::IEnv& env,
                                                                 const tmpl::Engine& views) {
  return {
      {"X-Content-Type-Options", "nosniff"},
      {"Referrer-Policy", "strict-origin-when-cross-origin"},
      {"Content-Security-Policy", PublicContentPolicy(env, views).Text()},
  };
}

}  // namespace config
