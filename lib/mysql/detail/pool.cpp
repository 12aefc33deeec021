#include "lib/mysql/detail/pool.h"

namespace mysql::detail {

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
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

error::Expected<Lease> Pool::Acquire() {
  InitClientThread();
  for (;;) {
    std::unique_ptr<Conn> conn;
    {
      std::lock_guard lock(mutex_);
      if (idle_.empty()) {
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
    --open_;
  }

  // Connect outside the lock: logging in takes round trips.
  auto conn = Connect(config_);
  if (!conn) {
    std::lock_guard lock(mutex_);
    --open_;
    return std::unexpected(conn.error());
  }
  return Lease(shared_from_this(), std::move(*conn));
}

void Pool::Give(std::unique_ptr<Conn> conn) {
  {
    std::lock_guard lock(mutex_);
    if (!conn->broken && idle_.size() < max_idle_) {
      idle_.push_back(std::move(conn));
      return;
    }
    --open_;
  }
  conn.reset();  // closes outside the lock
}

void Pool::SetMaxIdle(std::size_t n) {
  std::vector<std::unique_ptr<Conn>> extra;
  std::lock_guard lock(mutex_);
  max_idle_ = n;
  while (idle_.size() > max_idle_) {
    extra.push_back(std::move(idle_.back()));
    idle_.pop_back();
    --open_;
  }
}

DB::Stats Pool::GetStats() const {
  std::lock_guard lock(mutex_);
  return DB::Stats{open_, idle_.size(), connects_};
}

}  // namespace mysql::detail
