#pragma once

#include <map>
#include <string>
#include <string_view>

#include "lib/http/handler.h"

namespace http {

// Basic-authentication middleware over a table of user name -> password.
// Accepts "Authorization: basic <Base64 of user:password>" (the scheme word
// in any case, standard padded Base64, split at the first ":"), the user
// name compared exactly and the password by its SHA-256 digest in constant
// time, so neither its bytes nor its length show in the timing; an accepted
// request gets the locals kUserLocal and kPasswordLocal (std::string) and is
// handed on. Anything else is answered at once: 401, "WWW-Authenticate:
// basic realm=Restricted", body "Unauthorized"; the error handler never runs.
Handler BasicAuth(std::map<std::string, std::string> users);

// The locals an accepted request carries: the user name and the password.
inline constexpr std::string_view kUserLocal = "username";
inline constexpr std::string_view kPasswordLocal = "password";

}  // namespace http
