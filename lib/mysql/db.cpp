#include "lib/mysql/db.h"

#include <string>

#include "lib/mysql/detail/pool.h"
#include "lib/mysql/detail/statements.h"

namespace mysql {

DB::DB(Config config, const Options& options)
    : pool_(std::make_shared<detail::Pool>(std::move(config), options)) {}
DB::~DB() = default;

error::Expected<void> DB::Ping(const context::Context&) {
  auto lease = pool_->Acquire();
  if (!lease) return std::unexpected(lease.error());
  if (mysql_ping(lease->handle()) != 0) return std::unexpected(lease->conn().LastError());
  return {};
}

error::Expected<Rows> DB::QueryArgs(const context::Context&, std::string_view sql,
                                    std::span<const Arg> args) {
  auto lease = pool_->Acquire();
  if (!lease) return std::unexpected(lease.error());
  auto cursor = detail::RunQuery(std::move(*lease), sql, args);
  if (!cursor) return std::unexpected(cursor.error());
  return Rows(std::move(*cursor));
}

error::Expected<Result> DB::ExecArgs(const context::Context&, std::string_view sql,
                                     std::span<const Arg> args) {
  auto lease = pool_->Acquire();
  if (!lease) return std::unexpected(lease.error());
  return detail::RunExec(*lease, sql, args);
}

void DB::SetMaxIdleConns(std::size_t n) { pool_->SetMaxIdle(n); }

DB::Stats DB::GetStats() const { return pool_->GetStats(); }

error::Expected<std::shared_ptr<DB>> Open(std::string_view driverName, std::string_view dataSource,
                                          const Options& options) {
  if (driverName != "mysql") return error::Fail("sql: unknown driver \"" + std::string(driverName) + "\"");
  auto config = ParseDSN(dataSource);
  if (!config) return std::unexpected(config.error());
  detail::InitClientThread();
  return std::make_shared<DB>(std::move(*config), options);
}

}  // namespace mysql
