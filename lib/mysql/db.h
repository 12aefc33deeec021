#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <type_traits>

#include "lib/context/context.h"
#include "lib/error/error.h"
#include "lib/mysql/args.h"
#include "lib/mysql/config.h"
#include "lib/mysql/errors.h"
#include "lib/mysql/options.h"
#include "lib/mysql/rows.h"
#include "lib/mysql/tx.h"

namespace mysql {

namespace detail {
class Pool;
}

// DB is a pool of connections to one database, safe for concurrent use by any
// number of threads. A call takes an idle connection or opens a new one, and
// gives it back when its statement is done (for Query, when its Rows close).
// A statement run by Exec on its own is retried once when the server gave
// up on its locks (ErrDeadlock, ErrLockWaitTimeout).
//
// Options bound the pool: at most MaxOpenConns open at once (a call waits up
// to WaitTimeout for one to free up, then fails), at most MaxIdleConns idle
// (SetMaxIdleConns changes that), with no limit on their lifetime, and
// connect/read/write time limits on every connection. A connection that
// broke or timed out is dropped, never given back. Every connection speaks
// TCP (never a Unix socket), utf8mb4 with utf8mb4_general_ci, without TLS.
//
// Every call honours its context's deadline: once it has passed, the call
// fails with ErrDeadline before taking a connection or starting its
// statement, and a wait for a connection ends at the deadline if that comes
// before WaitTimeout. A statement already running is bounded by the read
// and write limits only.
//
// Values are bound to "?" through a server-side prepared statement; a call
// without values uses the plain text protocol. Each connection keeps its
// prepared statements by exact query text (at most
// Options::MaxPreparedPerConn, the least recently used closed first) and runs
// them again with the next call's values, so a query costs one round trip
// once its connection has seen it. A statement is busy while the Rows of its
// call are open. One the server no longer accepts as prepared (its table
// was altered, or the server forgot it) is prepared again once and the call
// retried; at the server's cap on open statements (max_prepared_stmt_count)
// the connection's idle ones are closed and the prepare tried again; a
// connection that is dropped takes its statements with it.
// Failures carry the client's own text (mysql_error).
class DB {
 public:
  explicit DB(Config config, const Options& options = {});
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;
  ~DB();

  // Opens a connection if none is idle, logs in and checks that it answers.
  error::Expected<void> Ping(const context::Context& ctx);

  template <class... A>
  error::Expected<Rows> Query(const context::Context& ctx, std::string_view sql, const A&... args) {
    const std::array<Arg, sizeof...(A)> all{Arg(args)...};
    return QueryArgs(ctx, sql, all);
  }
  template <class... A>
  Row QueryRow(const context::Context& ctx, std::string_view sql, const A&... args) {
    return Row(Query(ctx, sql, args...));
  }
  template <class... A>
  error::Expected<Result> Exec(const context::Context& ctx, std::string_view sql, const A&... args) {
    const std::array<Arg, sizeof...(A)> all{Arg(args)...};
    return ExecArgs(ctx, sql, all);
  }

  // Pins a connection and starts a transaction on it (see Tx).
  error::Expected<Tx> Begin(const context::Context& ctx);

  // Runs fn(tx) in a transaction of its own and commits it when fn
  // succeeds; gives fn's result, or the failure of Begin or Commit. A
  // failure that IsLockConflict (the server gave up on the transaction's
  // locks) rolls back and runs fn once more from the start, so fn must not
  // keep state of its own from one run to the next. Meant for every write
  // transaction, so that each gets that retry.
  template <class F>
  std::invoke_result_t<F&, Tx&> Transact(const context::Context& ctx, F&& fn) {
    for (bool retried = false;; retried = true) {
      auto tx = Begin(ctx);
      if (!tx) return std::unexpected(std::move(tx).error());
      auto result = fn(*tx);
      if (result) {
        auto committed = tx->Commit();
        if (committed) return result;
        result = std::unexpected(std::move(committed).error());
      } else {
        (void)tx->Rollback();
      }
      if (retried || !IsLockConflict(result.error())) return result;
    }
  }

  error::Expected<Rows> QueryArgs(const context::Context& ctx, std::string_view sql,
                                  std::span<const Arg> args);
  error::Expected<Result> ExecArgs(const context::Context& ctx, std::string_view sql,
                                   std::span<const Arg> args);

  // How many idle connections are kept for reuse; Options::MaxIdleConns
  // unless changed. Extra
  // idle connections are closed as they come back.
  void SetMaxIdleConns(std::size_t n);

  // Connections open now (in use or idle), those of them idle, the logins
  // made since Open, the calls that had to wait for a connection and those
  // of them that gave up.
  struct Stats {
    std::size_t Open = 0;
    std::size_t Idle = 0;
    std::size_t Connects = 0;
    std::size_t Waits = 0;
    std::size_t WaitTimeouts = 0;
    std::size_t BusyRefusals = 0;  // calls refused with ErrBusy
  };
  Stats GetStats() const;

 private:
  std::shared_ptr<detail::Pool> pool_;
};

// Open makes a pool that logs in as config says, with the given bounds. It
// connects to nothing yet; Ping does. A NUL byte in any of config's texts,
// which the client could not pass on whole, is an error.
error::Expected<std::shared_ptr<DB>> Open(Config config, const Options& options = {});

}  // namespace mysql
