#include "lib/mysql/tx.h"

#include <mysqld_error.h>

#include "lib/mysql/db.h"
#include "lib/mysql/detail/pool.h"
#include "lib/mysql/detail/statements.h"

namespace mysql {

error::Expected<Tx> DB::Begin(const context::Context& ctx) {
  ERROR_TRY_ASSIGN(detail::Lease lease, detail::AcquireInTime(*pool_, ctx));
  auto pinned = std::make_unique<detail::Lease>(std::move(lease));
  ERROR_TRY(detail::RunExec(*pinned, "START TRANSACTION", {}));
  return Tx(std::move(pinned));
}

Tx::Tx(std::unique_ptr<detail::Lease> lease) : lease_(std::move(lease)) {}
Tx::Tx(Tx&&) noexcept = default;

Tx& Tx::operator=(Tx&& other) noexcept {
  if (this != &other) {
    if (lease_) (void)Rollback();
    lease_ = std::move(other.lease_);
  }
  return *this;
}

Tx::~Tx() {
  if (lease_) (void)Rollback();
}

error::Expected<Result> Tx::ExecArgs(const context::Context& ctx, std::string_view sql,
                                     std::span<const Arg> args) {
  if (!lease_) return error::Fail("sql: transaction has already been committed or rolled back");
  // Like every call, no statement starts past the deadline; the caller's
  // early return then rolls the transaction back.
  if (ctx.Expired()) return error::Fail(ErrDeadline);
  auto result = detail::RunExec(*lease_, sql, args);
  if (result) return result;
  if (lease_->conn().last_code == ER_DUP_ENTRY) return std::unexpected(ErrDuplicateKey);
  return std::unexpected(detail::WithLockConflict(lease_->conn(), std::move(result).error()));
}

error::Expected<void> Tx::Commit() { return Finish("COMMIT"); }
error::Expected<void> Tx::Rollback() { return Finish("ROLLBACK"); }

error::Expected<void> Tx::Finish(std::string_view statement) {
  if (!lease_) return error::Fail("sql: transaction has already been committed or rolled back");
  std::unique_ptr<detail::Lease> lease = std::move(lease_);
  // A lost connection is dropped, and the server rolls back what it had.
  if (lease->conn().broken) return error::Fail("sql: the transaction's connection is broken");
  auto done = detail::RunExec(*lease, statement, {});
  if (!done) {
    // The transaction's state on the server is unknown: never hand this
    // connection to another caller.
    lease->conn().broken = true;
    return std::unexpected(done.error());
  }
  return {};
}

}  // namespace mysql
