#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "lib/context/context.h"
#include "lib/error/error.h"
#include "lib/mysql/config.h"
#include "lib/mysql/db.h"
#include "lib/mysql/detail/conn.h"
#include "lib/mysql/options.h"

namespace mysql::detail {

class Pool;

// Lease is one connection taken from the pool; it goes back (or, if broken,
// is dropped) when the lease ends.
class Lease {
 public:
  Lease(std::shared_ptr<Pool> pool, std::unique_ptr<Conn> conn)
      : pool_(std::move(pool)), conn_(std::move(conn)) {}
  Lease(Lease&&) noexcept = default;
  Lease& operator=(Lease&&) noexcept;
  ~Lease() { Release(); }

  Conn& conn() { return *conn_; }
  MYSQL* handle() { return conn_->handle; }
  void Release();

 private:
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<Conn> conn_;
};

// Pool keeps the idle connections and counts the open ones. When the cap
// of open connections is reached, Acquire waits for one to come back or to
// close, until the wait limit or the context's deadline, whichever is first;
// when Options::MaxWaiting callers wait already, it fails at once (ErrBusy).
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  Pool(Config config, const Options& options)
      : config_(std::move(config)),
        options_(options),
        max_idle_(options.MaxIdleConns),
        max_open_(options.MaxOpenConns) {}

  // An idle connection that still looks alive, else a new one if the cap
  // allows, else the first one that frees up in time. A wait cut short by
  // the context's deadline fails with ErrDeadline.
  error::Expected<Lease> Acquire(const context::Context& ctx);
  void Give(std::unique_ptr<Conn> conn);

  void SetMaxIdle(std::size_t n);
  DB::Stats GetStats() const;

 private:
  bool MayOpenLocked() const { return max_open_ == 0 || open_ < max_open_; }
  // One open connection fewer; a waiter may open the next.
  void ForgetOneLocked();

  const Config config_;
  const Options options_;
  mutable std::mutex mutex_;
  std::condition_variable freed_;  // a connection went idle or closed
  std::vector<std::unique_ptr<Conn>> idle_;
  std::size_t max_idle_;
  const std::size_t max_open_;
  std::size_t open_ = 0;
  std::size_t connects_ = 0;
  std::size_t waiting_ = 0;
  std::size_t waits_ = 0;
  std::size_t wait_timeouts_ = 0;
  std::size_t busy_refusals_ = 0;
};

// A connection from the pool, unless the deadline has passed before or while
// waiting for it; it is checked once more after the wait and any login, so
// that no statement starts late. Every call of DB, Begin too, takes its
// connection through here.
error::Expected<Lease> AcquireInTime(Pool& pool, const context::Context& ctx);

}  // namespace mysql::detail
