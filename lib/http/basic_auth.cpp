#include "lib/http/basic_auth.h"

#include <cstddef>

#include "lib/base64/base64.h"
#include "lib/http/ctx.h"

namespace http {

namespace {

// Equal length and bytes; the time taken does not depend on where the
// first difference lies.
bool ConstantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

bool SchemeIsBasic(std::string_view header) {
  static constexpr std::string_view kBasic = "basic";
  for (std::size_t i = 0; i < kBasic.size(); ++i) {
    char c = header[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kBasic[i]) return false;
  }
  return true;
}

error::Expected<void> Unauthorized(Ctx& ctx) {
  ctx.Set("WWW-Authenticate", "basic realm=Restricted");
  return ctx.SendStatus(401);
}

}  // namespace

Handler BasicAuth(std::map<std::string, std::string> users) {
  return [users = std::move(users)](Ctx& ctx) -> error::Expected<void> {
    std::string_view auth = ctx.Get("Authorization");
    if (auth.size() <= 6 || !SchemeIsBasic(auth)) return Unauthorized(ctx);
    std::optional<std::string> decoded = base64::Decode(auth.substr(6));
    if (!decoded) return Unauthorized(ctx);
    std::size_t colon = decoded->find(':');
    if (colon == std::string::npos) return Unauthorized(ctx);
    std::string user = decoded->substr(0, colon);
    std::string password = decoded->substr(colon + 1);
    auto it = users.find(user);
    if (it == users.end() || !ConstantTimeEquals(it->second, password)) return Unauthorized(ctx);
    ctx.SetLocal("username", std::move(user));
    ctx.SetLocal("password", std::move(password));
    return ctx.Next();
  };
}

}  // namespace http
