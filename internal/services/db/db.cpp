#include "internal/services/db/db.h"

#include <string>

#include "lib/context/context.h"

namespace db {

error::Expected<std::shared_ptr<mysql::DB>> Init(const interfaces::IEnv& env) {
  const std::string& user = env.GetDBUser();
  const std::string& password = env.GetDBPassword();
  const std::string& host = env.GetDBHost();
  const std::string& port = env.GetDBPort();
  const std::string& name = env.GetDBName();
  std::string dataSource = user + ":" + password + "@tcp(" + host + ":" + port + ")/" + name;

  auto pool = mysql::Open("mysql", dataSource);
  if (!pool) return std::unexpected(std::move(pool.error()));
  if (auto ping = (*pool)->Ping(context::Background()); !ping)
    return std::unexpected(std::move(ping.error()));
  return pool;
}

}  // namespace db
