#include "internal/services/db/db.h"

#include <charconv>
#include <string>
#include <string_view>

#include "internal/services/env/settings.h"
#include "lib/context/context.h"

namespace db {
namespace {

// DB_PORT as it stands: empty is port 0 (the pool opens and the ping fails
// saying no port was given); anything else must be a number from 1 to 65535,
// without blanks.
error::Expected<std::uint16_t> Port(const std::string& text) {
  if (text.empty()) return 0;
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || stop != end || value == 0 || value > 65535) {
    return error::Fail("DB_PORT: not a port number from 1 to 65535: \"" + text + "\"");
  }
  return static_cast<std::uint16_t>(value);
}

// DB_HOST as it stands, except that an IPv6 address may be written in
// brackets ("[::1]"), as in an address with a port.
std::string Host(const std::string& text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

error::Expected<mysql::Config> ConnectionConfig(const interfaces::IEnv& env) {
  mysql::Config config;
  config.User = env.GetDBUser();
  config.Password = env.GetDBPassword();
  config.Host = Host(env.GetDBHost());
  ERROR_TRY_ASSIGN(config.Port, Port(env.GetDBPort()));
  config.DBName = env.GetDBName();
  return config;
}

mysql::Options PoolOptions(const interfaces::IEnv& env) {
  // The other bounds (time limits, two idle, the wait for a connection) keep
  // lib/mysql's defaults; only the cap of open connections is a setting.
  mysql::Options options;
  options.MaxOpenConns = static_cast<std::size_t>(env.GetSettings().dbMaxOpenConns.value);
  return options;
}

error::Expected<std::shared_ptr<mysql::DB>> Init(const interfaces::IEnv& env) {
  ERROR_TRY_ASSIGN(mysql::Config config, ConnectionConfig(env));
  ERROR_TRY_ASSIGN(std::shared_ptr<mysql::DB> pool, mysql::Open(std::move(config), PoolOptions(env)));
  // Start-up has no deadline: the ping takes as long as the login does.
  ERROR_TRY(pool->Ping(context::Background()));
  return pool;
}

}  // namespace db
