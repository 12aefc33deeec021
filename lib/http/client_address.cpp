/*
 * Finds the address a request came from when it may have passed through proxies. Parse turns a
 * configured list into networks, kept in a read-only block that copies of TrustedProxies share.
 * ClientOf walks the forwarded addresses from the nearest one outwards and stops at the first that
 * lies outside those networks. ResolveClientAddress gathers the header lines for that walk, and
 * ClientAddress reads back a result stored in the request's locals. Addresses are normalised as
 * they are parsed, so list and request compare in the same family.
 */
#include "lib/http/client_address.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/http/ctx.h"
#include "lib/http/detail/ctx_access.h"
#include "lib/text/ascii.h"
#include "lib/text/trim.h"

namespace http {

namespace ip = boost::asio::ip;

namespace {

bool IsSeparator(char c) { return c == ',' || c == ' ' || c == '\t'; }

// IPv4 addresses written in their IPv6-mapped form compare as IPv4.
ip::address Normalised(const ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return ip::make_address_v4(ip::v4_mapped, address.to_v6());
  }
  return address;
}

std::optional<ip::address> ParseAddress(std::string_view text) {
  boost::system::error_code ec;
  ip::address address = ip::make_address(std::string(text), ec);
  if (ec) return std::nullopt;
  return Normalised(address);
}

}  // namespace

struct TrustedProxies::Ranges {
  std::vector<ip::network_v4> v4;
  std::vector<ip::network_v6> v6;

  bool Contains(const ip::address& address) const {
    if (address.is_v4()) {
      const ip::address_v4 a = address.to_v4();
      for (const ip::network_v4& n : v4) {
        if (ip::network_v4(a, n.prefix_length()).network() == n.network()) return true;
      }
      return false;
    }
    const ip::address_v6 a = address.to_v6();
    for (const ip::network_v6& n : v6) {
      if (ip::network_v6(a, n.prefix_length()).network() == n.network()) return true;
    }
    return false;
  }
};

// An empty block instead of a null pointer, so Empty and Contains can dereference ranges_ without
// a check.
TrustedProxies::TrustedProxies() : ranges_(std::make_shared<Ranges>()) {}
TrustedProxies::~TrustedProxies() = default;
TrustedProxies::TrustedProxies(const TrustedProxies&) = default;
TrustedProxies& TrustedProxies::operator=(const TrustedProxies&) = default;

error::Expected<TrustedProxies> TrustedProxies::Parse(std::string_view list) {
  auto ranges = std::make_shared<Ranges>();
  std::size_t i = 0;
  while (i < list.size()) {
    if (IsSeparator(list[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < list.size() && !IsSeparator(list[end])) ++end;
    const std::string_view entry = list.substr(i, end - i);
    i = end;

    const std::size_t slash = entry.find('/');
    std::optional<ip::address> address = ParseAddress(entry.substr(0, slash));
    auto bad = [&] {
      return error::Fail("TRUSTED_PROXIES: not an IP address or CIDR range: \"" + std::string(entry) + "\"");
    };
    if (!address) return bad();
    // The limit follows the normalised address, so an IPv4-mapped entry takes a prefix of at most
    // 32. Without a slash the full length stands and the entry is a single host.
    const unsigned max_prefix = address->is_v4() ? 32 : 128;
    unsigned prefix = max_prefix;
    if (slash != std::string_view::npos) {
      const std::string_view digits = entry.substr(slash + 1);
      // Three digits at most keep the number below 1000, so it cannot overflow before the range
      // check.
      if (digits.empty() || digits.size() > 3) return bad();
      prefix = 0;
      for (char c : digits) {
        if (c < '0' || c > '9') return bad();
        prefix = prefix * 10 + static_cast<unsigned>(c - '0');
      }
      if (prefix > max_prefix) return bad();
    }
    // The range is kept by its network address, whatever host bits were written.
    if (address->is_v4()) {
      ranges->v4.push_back(ip::network_v4(address->to_v4(), prefix).canonical());
    } else {
      ranges->v6.push_back(ip::network_v6(address->to_v6(), prefix).canonical());
    }
  }
  TrustedProxies proxies;
  proxies.ranges_ = std::move(ranges);
  return proxies;
}

bool TrustedProxies::Empty() const { return ranges_->v4.empty() && ranges_->v6.empty(); }

bool TrustedProxies::Contains(std::string_view address) const {
  if (Empty()) return false;
  std::optional<ip::address> parsed = ParseAddress(text::TrimSpace(address));
  // Text that does not parse as an address is simply not in the list.
  return parsed && ranges_->Contains(*parsed);
}

std::string TrustedProxies::ClientOf(std::string_view peer, std::string_view forwarded_for) const {
  if (!Contains(peer)) return std::string(peer);
  std::string_view rest = forwarded_for;
  while (!rest.empty()) {
    const std::size_t comma = rest.rfind(',');
    const std::string_view entry =
        text::TrimSpace(comma == std::string_view::npos ? rest : rest.substr(comma + 1));
    // Shortened before the checks below, so the loop also moves on past empty entries, as in
    // "a,,b".
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(0, comma);
    if (entry.empty()) continue;
    std::optional<ip::address> address = ParseAddress(entry);
    // What a trusted proxy wrote is not an address: believe only the socket.
    if (!address) return std::string(peer);
    // Returned in normalised form, whereas the peer is returned exactly as it was given.
    if (!ranges_->Contains(*address)) return address->to_string();
  }
  return std::string(peer);
}

std::string ResolveClientAddress(Ctx& ctx, const TrustedProxies& proxies) {
  if (proxies.Empty()) return std::string(ctx.RemoteAddress());
  // A client may send its own "X-Forwarded-For" line before the proxy's, so
  // every line counts, in order.
  std::string forwarded;
  for (const detail::Header& h : detail::CtxAccess::RequestOf(ctx).headers) {
    if (!text::EqualsIgnoreCase(h.name, "X-Forwarded-For")) continue;
    // The comma makes all lines one list, in which the last entry of the last line is the nearest
    // hop.
    if (!forwarded.empty()) forwarded += ',';
    forwarded += h.value;
  }
  return proxies.ClientOf(ctx.RemoteAddress(), forwarded);
}

std::string_view ClientAddress(const Ctx& ctx) {
  if (const std::any* stored = ctx.Locals(kClientAddressLocal)) {
    // The pointer form of any_cast gives null for a value of another type, which then falls back
    // to the socket. The returned view refers to the stored string, so it must not outlive that
    // local.
    if (const std::string* address = std::any_cast<std::string>(stored)) return *address;
  }
  return ctx.RemoteAddress();
}

}  // namespace http
