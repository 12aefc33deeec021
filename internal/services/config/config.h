#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/interfaces/app.h"
#include "internal/interfaces/env.h"
#include "lib/http/app.h"
#include "lib/http/content_policy.h"

namespace tmpl {
class Engine;
}

namespace config {

// The settings record the server is assembled from: the view engine (not
// loaded yet) and the settings the HTTP application is created with.
struct Settings {
  std::shared_ptr<tmpl::Engine> views;
  http::Settings server;
};

// The view engine over "./../../internal/templates" with the program's
// template functions, the error handler with its kept part, the start-up
// banner off, the application name, and the connection limits the settings
// give (`MAX_CONNS_PER_CLIENT`, `TRUSTED_PROXIES` exempt from it, descriptors
// kept for the database pool).
Settings Init(const interfaces::IApp& app);

// The view engine with `now`, `noescape`, `gridsep`, `pathSegment`, `version`
// and `ga` registered; `version` and `ga` read the settings at each call.
std::shared_ptr<tmpl::Engine> initEngine(const interfaces::IEnv& env);

// True exactly when i + 1 is divisible by 3 and is not l: with i the index of
// an item in a list of l items, true after every third item but the last.
bool gridsep(std::int64_t i, std::int64_t l);

// The public pages' Content-Security-Policy: the site's own (site.h); with
// GA_ENABLED the scripts of the analytics snippet (by
// hash and origin, as `views` renders "partials/ga" with no page data) and
// Google Analytics' addresses; then CSP_EXTRA's additions.
http::ContentPolicy PublicContentPolicy(const interfaces::IEnv& env, const tmpl::Engine& views);

// The headers every answer carries unless its handler set its own:
// "X-Content-Type-Options: nosniff", "Referrer-Policy:
// strict-origin-when-cross-origin" and PublicContentPolicy (the admin area
// sets its own policy). For http::Settings::headers, once `views` is loaded.
std::vector<std::pair<std::string, std::string>> SecurityHeaders(const interfaces::IEnv& env,
                                                                 const tmpl::Engine& views);

// The error handler: the not-found page for code 404; for every other error
// the internal-error page and, when the error has a text, one log line and
// one failure mail to ADMIN_EMAIL (a failed mail is logged too). The page
// goes out with the status http::ErrorStatus chooses (404 for not-found).
http::ErrorHandler initErrorHandler(const interfaces::IApp& app);

// Its kept part: the kept not-found page for the routing's not-found
// error, answered on the I/O thread; everything else is the error
// handler's, on a worker.
http::KeptErrorHandler initKeptErrorHandler(const interfaces::IApp& app);

}  // namespace config
