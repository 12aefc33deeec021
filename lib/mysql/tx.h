#pragma once

#include <array>
#include <memory>
#include <span>
#include <string_view>

#include "lib/context/context.h"
#include "lib/error/error.h"
#include "lib/mysql/args.h"
#include "lib/mysql/rows.h"

namespace mysql {

namespace detail {
class Lease;
}

// Tx is one transaction on one connection pinned from the pool (DB::Begin).
// Its statements bind values like DB::Exec and, like every call, fail with
// ErrDeadline once the context's deadline has passed. Commit or Rollback ends it and
// gives the connection back; a Tx destroyed while still open rolls back, so
// an early return leaves nothing half-written. A connection whose COMMIT or
// ROLLBACK failed in any way is dropped, never reused: the transaction's
// state on the server is unknown then. Used by one thread.
class Tx {
 public:
  explicit Tx(std::unique_ptr<detail::Lease> lease);
  Tx(Tx&&) noexcept;
  Tx& operator=(Tx&&) noexcept;
  ~Tx();

  template <class... A>
  error::Expected<Result> Exec(const context::Context& ctx, std::string_view sql, const A&... args) {
    const std::array<Arg, sizeof...(A)> all{Arg(args)...};
    return ExecArgs(ctx, sql, all);
  }
  // A server refusal for a duplicate unique key (error 1062) comes back as
  // ErrDuplicateKey, a deadlock or lock-wait timeout as ErrDeadlock or
  // ErrLockWaitTimeout; every other failure with the client's text. A
  // statement that returns rows (SELECT ... FOR UPDATE) has them counted
  // in RowsAffected and dropped.
  error::Expected<Result> ExecArgs(const context::Context& ctx, std::string_view sql,
                                   std::span<const Arg> args);

  error::Expected<void> Commit();
  error::Expected<void> Rollback();

 private:
  // Runs COMMIT or ROLLBACK and ends the transaction either way.
  error::Expected<void> Finish(std::string_view statement);

  std::unique_ptr<detail::Lease> lease_;  // null once finished
};

}  // namespace mysql
