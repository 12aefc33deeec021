/*
 * Builds and logs the line that records an admin write: Audit takes the user and client address
 * from the request, and AuditLine formats its arguments alone, without touching the request.
 */
#include "internal/services/handler/admin/audit.h"

#include "lib/http/basic_auth.h"
#include "lib/http/client_address.h"
#include "lib/logger/escape.h"
#include "lib/logger/logger.h"

namespace admin {

std::string AuditLine(std::string_view action, std::optional<std::int64_t> id, std::string_view slug,
                      std::string_view user, std::string_view client, const error::Expected<void>& outcome) {
  std::string line = "admin write: " + std::string(action);
  // A create that failed has no id to name, so it is logged as id=?.
  line += " id=" + (id ? std::to_string(*id) : std::string("?"));
  line += " slug=" + logger::Quoted(slug);
  line += " user=" + logger::Quoted(user);
  line += " client=" + logger::OneLine(client.empty() ? std::string_view("unknown") : client);
  line += outcome ? std::string(": ok") : ": failed: " + logger::OneLine(outcome.error().Text());
  return line;
}

void Audit(const http::Ctx& c, std::string_view action, std::optional<std::int64_t> id, std::string_view slug,
           const error::Expected<void>& outcome) {
  // Null when the request carries no user name; the line then gets an empty one.
  const std::string* user = c.Local<std::string>(http::kUserLocal);
  logger::Print(AuditLine(action, id, slug, user ? std::string_view(*user) : std::string_view(),
                          http::ClientAddress(c), outcome));
}

}  // namespace admin
