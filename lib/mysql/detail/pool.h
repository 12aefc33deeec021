#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "lib/error/error.h"
#include "lib/mysql/db.h"
#include "lib/mysql/detail/conn.h"
#include "lib/mysql/dsn.h"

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

// Pool keeps the idle connections and counts the open ones.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  explicit Pool(Config config) : config_(std::move(config)) {}

  // A idle connection that still looks alive, else a new one.
  error::Expected<Lease> Acquire();
  void Give(std::unique_ptr<Conn> conn);

  void SetMaxIdle(std::size_t n);
  DB::Stats GetStats() const;

 private:
  const Config config_;
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<Conn>> idle_;
  std::size_t max_idle_ = 2;
  std::size_t open_ = 0;
  std::size_t connects_ = 0;
};

}  // namespace mysql::detail
