#pragma once

#include <cstdint>
#include <memory>

#include "internal/interfaces/app.h"
#include "internal/interfaces/env.h"
#include "lib/http/app.h"

namespace config {

// The server settings the HTTP application is created with: the view engine
// over "./../../internal/templates" with the program's template functions,
// the error handler, the start-up banner off and the application name.
http::Settings Init(const interfaces::IApp& app);

// The view engine with `now`, `noescape`, `gridsep`, `version` and `ga`
// registered; `version` and `ga` read the settings at each call.
std::shared_ptr<http::ViewEngine> initEngine(const interfaces::IEnv& env);

// True exactly when i + 1 is divisible by 3 and is not l: with i the index of
// an item in a list of l items, true after every third item but the last.
bool gridsep(std::int64_t i, std::int64_t l);

// The error handler: the not-found page for code 404; for every other error
// the internal-error page and, when the error has a text, one log line and
// one failure mail to ADMIN_EMAIL (a failed mail is logged too). The page
// goes out with the status ErrorPageStatus chooses (404 for not-found).
http::ErrorHandler initErrorHandler(const interfaces::IApp& app);

}  // namespace config
