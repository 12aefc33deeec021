/*
 * Splits a data source string into user, password, address and database name by searching for its
 * fixed markers. ParseDSN finds the last "@tcp(" and the first ")/" after it, and hands what lies
 * between to ParseAddress, which fills in the host and port. The first part that does not fit ends
 * the parse with an error.
 */
#include "lib/mysql/dsn.h"

#include <charconv>
#include <string>

namespace mysql {
namespace {

std::unexpected<error::Error> Invalid(std::string why) {
  return error::Fail("invalid DSN: " + std::move(why));
}

// Reads "host:port", "host" or "[ipv6]:port" into config.
error::Expected<void> ParseAddress(std::string_view address, Config& config) {
  std::string_view host = address;
  std::string_view port;
  bool has_port = false;
  if (address.starts_with('[')) {
    const auto close = address.find(']');
    if (close == std::string_view::npos)
      return Invalid("address \"" + std::string(address) + "\" lacks \"]\"");
    // For "[::1]:3307", close is 4, so the host is the 3 characters "::1" and rest is ":3307".
    host = address.substr(1, close - 1);
    const auto rest = address.substr(close + 1);
    if (!rest.empty()) {
      if (!rest.starts_with(':'))
        return Invalid("unexpected text after \"]\" in \"" + std::string(address) + "\"");
      port = rest.substr(1);
      has_port = true;
    }
  } else if (const auto colon = address.rfind(':'); colon != std::string_view::npos) {
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    has_port = true;
    // An IPv6 address without brackets ends up here: "::1" splits at its last colon into host ":"
    // and port "1", and the colon left in the host gives it away.
    if (host.find(':') != std::string_view::npos) {
      return Invalid("too many colons in address \"" + std::string(address) + "\"");
    }
  }
  config.Host = std::string(host);
  if (!has_port) {
    config.Port = 3306;
  } else if (port.empty()) {
    config.Port = 0;
  } else {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first character that is no digit, so "80x" fails the end check. The
    // range is tested before the cast, which would turn 68842 into 3306.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      return Invalid("port \"" + std::string(port) + "\" is not a number from 1 to 65535");
    }
    config.Port = static_cast<std::uint16_t>(value);
  }
  return {};
}

}  // namespace

error::Expected<Config> ParseDSN(std::string_view dsn) {
  if (dsn.find('\0') != std::string_view::npos) return Invalid("NUL byte in the data source");

  constexpr std::string_view kNet = "tcp(";
  Config config;
  std::size_t net = 0;
  if (const auto at = dsn.rfind("@tcp("); at != std::string_view::npos) {
    const auto user_info = dsn.substr(0, at);
    const auto colon = user_info.find(':');
    // Without a colon, substr takes the whole user information as the user and the password stays
    // empty.
    config.User = std::string(user_info.substr(0, colon));
    if (colon != std::string_view::npos) config.Password = std::string(user_info.substr(colon + 1));
    net = at + 1;
  } else if (!dsn.starts_with(kNet)) {
    return Invalid("expected user:password@tcp(host:port)/dbname");
  }

  // In "u:p@tcp(db:3307)/shop" the "@" is at 3, so net is 4 and the address begins at 8; ")/" is
  // found at 15, and the name starts at 17.
  const auto address_begin = net + kNet.size();
  const auto address_end = dsn.find(")/", address_begin);
  if (address_end == std::string_view::npos) return Invalid("missing \")/\" after the address");
  if (auto ok = ParseAddress(dsn.substr(address_begin, address_end - address_begin), config); !ok) {
    return std::unexpected(ok.error());
  }
  config.DBName = std::string(dsn.substr(address_end + 2));
  return config;
}

}  // namespace mysql
