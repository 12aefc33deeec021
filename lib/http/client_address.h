#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lib/error/error.h"

namespace http {

class Ctx;

// TrustedProxies is the list of proxies whose "X-Forwarded-For" is believed.
// Immutable once made, so requests read it from any thread without locks.
class TrustedProxies {
 public:
  // Parses addresses and CIDR ranges ("10.0.0.1, 192.168.0.0/16 ::1")
  // separated by commas and/or blanks; an empty list trusts nobody. Anything
  // that is not an address or range fails, naming the bad entry.
  static error::Expected<TrustedProxies> Parse(std::string_view list);

  TrustedProxies();
  ~TrustedProxies();
  TrustedProxies(const TrustedProxies&);
  TrustedProxies& operator=(const TrustedProxies&);

  bool Empty() const;
  // True when `address` (an IP in text form) is in the list.
  bool Contains(std::string_view address) const;

  // The client behind `peer`: when `peer` is trusted, the right-most entry of
  // `forwarded_for` (comma-separated, as "X-Forwarded-For" lists them) that is
  // not itself trusted; otherwise, or when that entry is not an IP address,
  // or every entry is trusted, `peer` itself.
  std::string ClientOf(std::string_view peer, std::string_view forwarded_for) const;

 private:
  struct Ranges;
  std::shared_ptr<const Ranges> ranges_;
};

// The client's address of the request: every "X-Forwarded-For" line joined in
// order and read with `proxies` against the socket's peer.
std::string ResolveClientAddress(Ctx& ctx, const TrustedProxies& proxies);

// Where a middleware keeps the resolved client address for later handlers.
inline constexpr std::string_view kClientAddressLocal = "client_address";

// The client address a middleware stored under kClientAddressLocal, else the
// socket's peer address.
std::string_view ClientAddress(const Ctx& ctx);

}  // namespace http
