/*
 * Cuts a server address into host and port text without looking either up or checking that the
 * port is a number; a malformed address gives an error that quotes it whole.
 */
#include "lib/smtp/address.h"

namespace smtp {
namespace {

std::unexpected<error::Error> Bad(std::string_view address, std::string_view why) {
  return error::Fail("smtp: address " + std::string(address) + ": " + std::string(why));
}

}  // namespace

error::Expected<HostPort> SplitHostPort(std::string_view address) {
  std::string_view host;
  std::string_view rest;
  if (address.starts_with('[')) {
    std::size_t close = address.find(']');
    if (close == std::string_view::npos) return Bad(address, "missing ']' in address");
    host = address.substr(1, close - 1);
    rest = address.substr(close + 1);
    if (!rest.starts_with(':')) return Bad(address, "missing port in address");
  } else {
    // The last colon is the cut, so "::1:25" gives host "::1", which the colon check below then
    // refuses.
    std::size_t colon = address.rfind(':');
    if (colon == std::string_view::npos) return Bad(address, "missing port in address");
    host = address.substr(0, colon);
    rest = address.substr(colon);
    if (host.find(':') != std::string_view::npos) return Bad(address, "too many colons in address");
  }
  // In both branches `rest` starts with the colon, so "[::1]:25" leaves ":25" here and port "25".
  std::string_view port = rest.substr(1);
  if (port.empty()) return Bad(address, "missing port in address");
  if (host.find_first_of("[]") != std::string_view::npos ||
      port.find_first_of("[]:") != std::string_view::npos) {
    return Bad(address, "unexpected bracket or colon in address");
  }
  return HostPort{std::string(host), std::string(port)};
}

}  // namespace smtp
