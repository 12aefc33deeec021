/*
 * Hands out database connections under a cap and takes them back for reuse. Acquire prefers an
 * idle connection, then a new login, then a wait on freed_; the Lease it returns calls Give when
 * it ends, which parks the connection in idle_ or closes it. mutex_ guards the idle list and the
 * counters. open_ counts idle, leased and still connecting ones alike, so a path that loses a
 * connection must go through ForgetOneLocked, or its slot under the cap stays taken.
 */
#include "lib/mysql/detail/pool.h"

#include <chrono>
#include <string>

#include "lib/mysql/errors.h"

namespace mysql::detail {

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The connection held so far goes back to its own pool before the new one replaces it.
    Release();
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
  }
  return *this;
}

void Lease::Release() {
  if (conn_) pool_->Give(std::move(conn_));
  pool_.reset();
}

error::Expected<Lease> AcquireInTime(Pool& pool, const context::Context& ctx) {
  if (ctx.Expired()) return error::Fail(ErrDeadline);
  ERROR_TRY_ASSIGN(auto lease, pool.Acquire(ctx));
  // Failing here ends the lease, so a connection obtained too late returns to the pool.
  if (ctx.Expired()) return error::Fail(ErrDeadline);
  return lease;
}

void Pool::ForgetOneLocked() {
  --open_;
  freed_.notify_one();
}

error::Expected<Lease> Pool::Acquire(const context::Context& ctx) {
  InitClientThread();
  // Fixed once, so retries after dead idle connections share one time limit.
  const auto limit = std::chrono::steady_clock::now() + options_.WaitTimeout;
  const auto deadline = ctx.Deadline();
  const bool deadline_first = deadline && *deadline < limit;
  const auto until = deadline_first ? *deadline : limit;
  for (;;) {
    std::unique_ptr<Conn> conn;
    {
      std::unique_lock lock(mutex_);
      if (idle_.empty() && !MayOpenLocked()) {
        if (ctx.Expired()) return error::Fail(ErrDeadline);
        if (waiting_ >= options_.MaxWaiting) {
          ++busy_refusals_;
          return error::Fail(ErrBusy);
        }
        ++waiting_;
        ++waits_;
        const bool freed = freed_.wait_until(lock, until, [&] { return !idle_.empty() || MayOpenLocked(); });
        --waiting_;
        if (!freed) {
          ++wait_timeouts_;
          if (deadline_first) return error::Fail(ErrDeadline);
          return error::Fail("sql: no free connection within " +
                             std::to_string(options_.WaitTimeout.count()) + " ms (" + std::to_string(open_) +
                             " open)");
        }
      }
      if (idle_.empty()) {
        // Reserved before the lock is released, so that callers arriving during the login count it
        // against the cap.
        ++open_;
        ++connects_;
        break;
      }
      conn = std::move(idle_.back());
      idle_.pop_back();
    }
    if (!conn->LooksClosed()) return Lease(shared_from_this(), std::move(conn));
    // The server closed it while it was idle (restart, wait_timeout): drop it
    // and try the next one.
    conn.reset();
    std::lock_guard lock(mutex_);
    ForgetOneLocked();
  }

  // Connect outside the lock: logging in takes round trips.
  auto conn = Connect(config_, options_);
  if (!conn) {
    std::lock_guard lock(mutex_);
    ForgetOneLocked();
    return error::Fail(std::move(conn).error());
  }
  return Lease(shared_from_this(), std::move(*conn));
}

void Pool::Give(std::unique_ptr<Conn> conn) {
  {
    std::lock_guard lock(mutex_);
    // Beyond the idle limit a connection is still kept while callers wait
    // for it: one of them takes it at once instead of logging in anew.
    if (!conn->broken && (idle_.size() < max_idle_ || waiting_ > idle_.size())) {
      // With max_idle_ 0, one waiter and idle_ empty, 1 > 0 keeps this connection; a second one
      // returned before the waiter wakes sees 1 > 1 and is closed.
      idle_.push_back(std::move(conn));
      freed_.notify_one();
      return;
    }
    ForgetOneLocked();
  }
  conn.reset();  // closes outside the lock
}

void Pool::SetMaxIdle(std::size_t n) {
  // Declared before the lock, so destroyed after it: the connections close with mutex_ released.
  std::vector<std::unique_ptr<Conn>> extra;
  std::lock_guard lock(mutex_);
  max_idle_ = n;
  while (idle_.size() > max_idle_) {
    extra.push_back(std::move(idle_.back()));
    idle_.pop_back();
    ForgetOneLocked();
  }
}

DB::Stats Pool::GetStats() const {
  std::lock_guard lock(mutex_);
  return DB::Stats{open_, idle_.size(), connects_, waits_, wait_timeouts_, busy_refusals_};
}

}  // namespace mysql::detail
