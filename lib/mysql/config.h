#pragma once

#include <cstdint>
#include <string>

namespace mysql {

// Config says whom a pool logs in as and where. The texts go to the server
// as they are (no trimming, no unescaping).
struct Config {
  std::string User;
  std::string Password;
  std::string Host;  // a name or an address; empty: localhost, still over TCP
  // 0 means no port was given: the pool opens, and every connection attempt
  // fails with a text saying so.
  std::uint16_t Port = 3306;
  std::string DBName;  // empty: no database selected

  friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace mysql
