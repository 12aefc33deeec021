#include "lib/http/basic_auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <cstddef>
#include <optional>

#include "lib/base64/base64.h"
#include "lib/http/ctx.h"
#include "lib/http/status.h"

namespace http {

namespace {

using Digest = std::array<unsigned char, 32>;

// Passwords are compared by their SHA-256 digests: equal-sized values, so
// neither the comparison's time nor its length check tells anything about
// the stored password's length.
std::optional<Digest> Sha256(std::string_view text) {
  Digest digest{};
  unsigned int size = 0;
  if (EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
      size != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

// CRYPTO_memcmp takes the same time wherever the first difference lies,
// which a plain loop does not promise once the compiler has seen it.
bool SameDigest(const Digest& a, const Digest& b) { return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0; }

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
  ctx.SetHeader("WWW-Authenticate", "basic realm=Restricted");
  return ctx.SendStatus(status::kUnauthorized);
}

}  // namespace

Handler BasicAuth(std::map<std::string, std::string> users) {
  // A user whose digest cannot be made (the digest unavailable) is never let in.
  std::map<std::string, std::optional<Digest>, std::less<>> digests;
  for (const auto& [user, password] : users) digests.emplace(user, Sha256(password));

  return [digests = std::move(digests)](Ctx& ctx) -> error::Expected<void> {
    std::string_view auth = ctx.Header("Authorization");
    if (auth.size() <= 6 || !SchemeIsBasic(auth)) return Unauthorized(ctx);
    std::optional<std::string> decoded = base64::Decode(auth.substr(6));
    if (!decoded) return Unauthorized(ctx);
    std::size_t colon = decoded->find(':');
    if (colon == std::string::npos) return Unauthorized(ctx);
    std::string user = decoded->substr(0, colon);
    std::string password = decoded->substr(colon + 1);
    // Digested before the user is looked up, so an unknown user costs the same.
    std::optional<Digest> offered = Sha256(password);
    auto it = digests.find(user);
    if (it == digests.end() || !it->second || !offered || !SameDigest(*it->second, *offered)) {
      return Unauthorized(ctx);
    }
    ctx.SetLocal(std::string(kUserLocal), std::move(user));
    ctx.SetLocal(std::string(kPasswordLocal), std::move(password));
    return ctx.Next();
  };
}

}  // namespace http
