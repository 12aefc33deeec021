#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/error/error.h"

namespace mysql {

// Config is what a data source string names: whom to log in as and where.
// Port 0 means the string gave an empty port, which no connection can reach.
struct Config {
  std::string User;
  std::string Password;
  std::string Host;  // empty: localhost, still over TCP
  std::uint16_t Port = 3306;
  std::string DBName;  // empty: no database selected

  friend bool operator==(const Config&, const Config&) = default;
};

// ParseDSN reads "user:password@tcp(host:port)/dbname" without any unescaping.
//  - The address part is the last "@tcp(" of the string; the user information
//    before it may be left out together with the "@" ("tcp(host:port)/db").
//  - The user runs to the first ":" of the user information and the password
//    is everything after it, so a password may hold ":", "@", "/" or ")".
//  - The address ends at the first ")/" after "tcp("; everything after that
//    ")/" is the database name as it stands ("?" starts no options).
//  - The address is "host:port", "host" (port 3306) or "[ipv6]:port"; an
//    empty port ("host:") is accepted and fails when connecting.
// A string of another shape, a port that is not a number from 1 to 65535, a
// host with a stray ":" or a NUL byte anywhere gives an "invalid DSN: ..." error.
error::Expected<Config> ParseDSN(std::string_view dataSource);

}  // namespace mysql
