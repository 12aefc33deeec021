/*
 * Ping, QueryArgs and ExecArgs each obtain a lease on a pooled connection through AcquireInTime
 * and run their statement on it. QueryArgs moves its lease into the cursor, so the connection
 * stays with the returned Rows, while Ping and ExecArgs hold theirs only within their own scope.
 * Open checks the config's texts before it builds the DB and its pool.
 */
#include "lib/mysql/db.h"

#include <string>

#include "lib/mysql/detail/pool.h"
#include "lib/mysql/detail/statements.h"

namespace mysql {
namespace {

// The field name only completes the message, as in "sql: the connection's host holds a NUL byte";
// the value itself is left out, which matters for the password.
error::Expected<void> RejectNul(std::string_view text, const char* field) {
  if (text.find('\0') != std::string_view::npos) {
    return error::Fail(std::string("sql: the connection's ") + field + " holds a NUL byte");
  }
  return {};
}

}  // namespace

DB::DB(Config config, const Options& options)
    : pool_(std::make_shared<detail::Pool>(std::move(config), options)) {}
DB::~DB() = default;

error::Expected<void> DB::Ping(const context::Context& ctx) {
  ERROR_TRY_ASSIGN(auto lease, detail::AcquireInTime(*pool_, ctx));
  if (mysql_ping(lease.handle()) != 0) return error::Fail(lease.conn().LastError());
  return {};
}

error::Expected<Rows> DB::QueryArgs(const context::Context& ctx, std::string_view sql,
                                    std::span<const Arg> args) {
  ERROR_TRY_ASSIGN(auto lease, detail::AcquireInTime(*pool_, ctx));
  ERROR_TRY_ASSIGN(auto cursor, detail::RunQuery(std::move(lease), sql, args));
  return Rows(std::move(cursor));
}

error::Expected<Result> DB::ExecArgs(const context::Context& ctx, std::string_view sql,
                                     std::span<const Arg> args) {
  for (bool retried = false;; retried = true) {
    // The lease belongs to one pass of the loop, so a retry gives up its first connection before
    // asking for another and is held to the context's deadline again.
    ERROR_TRY_ASSIGN(auto lease, detail::AcquireInTime(*pool_, ctx));
    auto result = detail::RunExec(lease, sql, args);
    if (result) return result;
    // This needs the connection the statement failed on, so it runs while the lease is still held.
    error::Error failure = detail::WithLockConflict(lease.conn(), std::move(result).error());
    // A statement of its own is a whole transaction, which the server has
    // undone: it may run once more.
    if (retried || !IsLockConflict(failure)) return std::unexpected(std::move(failure));
  }
}

void DB::SetMaxIdleConns(std::size_t n) { pool_->SetMaxIdle(n); }

DB::Stats DB::GetStats() const { return pool_->GetStats(); }

error::Expected<std::shared_ptr<DB>> Open(Config config, const Options& options) {
  ERROR_TRY(RejectNul(config.User, "user"));
  ERROR_TRY(RejectNul(config.Password, "password"));
  ERROR_TRY(RejectNul(config.Host, "host"));
  ERROR_TRY(RejectNul(config.DBName, "database name"));
  detail::InitClientThread();
  return std::make_shared<DB>(std::move(config), options);
}

}  // namespace mysql
