#include "internal/services/db/db.h"

#include <string>

#include "internal/services/env/env.h"
#include "lib/context/context.h"

namespace db {

error::Expected<mysql::Options> PoolOptions(const interfaces::IEnv& env) {
  // The other bounds (time limits, two idle, the wait for a connection) keep
  // lib/mysql's defaults; only the cap of open connections is a setting.
  auto maxOpen = env::Count("DB_MAX_OPEN_CONNS", env.GetDBMaxOpenConns(), kDefaultMaxOpenConns);
  if (!maxOpen) return std::unexpected(std::move(maxOpen.error()));
  mysql::Options options;
  options.MaxOpenConns = static_cast<std::size_t>(*maxOpen);
  return options;
}

error::Expected<std::shared_ptr<mysql::DB>> Init(const interfaces::IEnv& env) {
  const std::string& user = env.GetDBUser();
  const std::string& password = env.GetDBPassword();
  const std::string& host = env.GetDBHost();
  const std::string& port = env.GetDBPort();
  const std::string& name = env.GetDBName();
  std::string dataSource = user + ":" + password + "@tcp(" + host + ":" + port + ")/" + name;

  auto options = PoolOptions(env);
  if (!options) return std::unexpected(std::move(options.error()));
  auto pool = mysql::Open("mysql", dataSource, *options);
  if (!pool) return std::unexpected(std::move(pool.error()));
  if (auto ping = (*pool)->Ping(context::Background()); !ping)
    return std::unexpected(std::move(ping.error()));
  return pool;
}

}  // namespace db
