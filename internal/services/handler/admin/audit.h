#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error/error.h"
#include "lib/http/ctx.h"

namespace admin {

// One audit line for an admin write that changes the database, e.g.
//   admin write: tag edit id=7 slug="seven" user="admin" client=203.0.113.5: ok
//   admin write: tag add id=? slug="new" user="admin" client=203.0.113.5: failed: <error>
// Texts from the request are quoted with control bytes escaped, so a line
// stays one line. Never pass passwords or bodies in.
std::string AuditLine(std::string_view action, std::optional<std::int64_t> id, std::string_view slug,
                      std::string_view user, std::string_view client, const error::Expected<void>& outcome);

// Logs AuditLine for the request's admin user (basic auth's http::kUserLocal) and
// client address on standard error.
void Audit(const http::Ctx& c, std::string_view action, std::optional<std::int64_t> id, std::string_view slug,
           const error::Expected<void>& outcome);

}  // namespace admin
