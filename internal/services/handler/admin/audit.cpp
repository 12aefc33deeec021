#include "internal/services/handler/admin/audit.h"

#include "lib/http/client_address.h"
#include "lib/logger/logger.h"

namespace admin {
namespace {

// Control bytes, quotes and backslashes escaped; other bytes kept as they are.
std::string Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string Quoted(std::string_view text) { return "\"" + Escaped(text) + "\""; }

}  // namespace

std::string AuditLine(std::string_view action, std::optional<std::int64_t> id, std::string_view slug,
                      std::string_view user, std::string_view client, const error::Expected<void>& outcome) {
  std::string line = "admin write: " + std::string(action);
  line += " id=" + (id ? std::to_string(*id) : std::string("?"));
  line += " slug=" + Quoted(slug);
  line += " user=" + Quoted(user);
  line += " client=" + Escaped(client.empty() ? std::string_view("unknown") : client);
  line += outcome ? std::string(": ok") : ": failed: " + Escaped(outcome.error().Text());
  return line;
}

void Audit(const http::Ctx& c, std::string_view action, std::optional<std::int64_t> id, std::string_view slug,
           const error::Expected<void>& outcome) {
  const std::string* user = c.Local<std::string>("username");
  logger::Print(AuditLine(action, id, slug, user ? std::string_view(*user) : std::string_view(),
                          http::ClientAddress(c), outcome));
}

}  // namespace admin
