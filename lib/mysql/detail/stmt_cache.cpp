/*
 * Keeps prepared statements for reuse and tracks which are in use. Take or Adopt marks an entry
 * busy, a Statement carries it through the call, and Done returns it through GiveBack, or Discard
 * closes it. entries_ holds the statements in order of use and by_sql_ finds them by text, so both
 * must change together.
 */
#include "lib/mysql/detail/stmt_cache.h"

#include <utility>

#include "lib/mysql/detail/conn.h"

namespace mysql::detail {

StatementCache::~StatementCache() {
  for (Entry& entry : entries_) mysql_stmt_close(entry.stmt);
}

MYSQL_STMT* StatementCache::Take(std::string_view sql) {
  const auto found = by_sql_.find(sql);
  if (found == by_sql_.end() || found->second->busy) return nullptr;
  // Moves the node to the front without copying it, so the iterator kept in by_sql_ stays valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  found->second->busy = true;
  return found->second->stmt;
}

bool StatementCache::MakeRoom() {
  // Walks from the back. With capacity 3 and A busy, B idle, C busy, it skips C, closes B and
  // stops at size 2; with capacity 0 the list is empty, the loop never runs and the answer is
  // false.
  for (auto it = entries_.end(); entries_.size() >= capacity_ && it != entries_.begin();) {
    --it;
    if (it->busy) continue;
    // The map key views it->sql, so it has to go before the list node that owns the text.
    by_sql_.erase(it->sql);
    mysql_stmt_close(it->stmt);
    it = entries_.erase(it);
  }
  return entries_.size() < capacity_;
}

bool StatementCache::Adopt(std::string_view sql, MYSQL_STMT* stmt) {
  if (by_sql_.contains(sql) || !MakeRoom()) return false;
  entries_.push_front(Entry{std::string(sql), stmt, true});
  // The key must view the stored copy, since the caller's sql may not outlive the entry.
  by_sql_.emplace(entries_.front().sql, entries_.begin());
  return true;
}

std::size_t StatementCache::CloseIdle() {
  std::size_t closed = 0;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->busy) {
      ++it;
      continue;
    }
    by_sql_.erase(it->sql);
    mysql_stmt_close(it->stmt);
    it = entries_.erase(it);
    ++closed;
  }
  return closed;
}

StatementCache::Entries::iterator StatementCache::Find(MYSQL_STMT* stmt) {
  auto it = entries_.begin();
  while (it != entries_.end() && it->stmt != stmt) ++it;
  return it;
}

void StatementCache::GiveBack(MYSQL_STMT* stmt) {
  if (auto it = Find(stmt); it != entries_.end()) it->busy = false;
}

void StatementCache::Discard(MYSQL_STMT* stmt) {
  if (auto it = Find(stmt); it != entries_.end()) {
    by_sql_.erase(it->sql);
    entries_.erase(it);
  }
  mysql_stmt_close(stmt);
}

Statement::Statement(Statement&& other) noexcept
    : conn_(other.conn_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      cached_(other.cached_),
      reused_(other.reused_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    Discard();
    conn_ = other.conn_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    cached_ = other.cached_;
    reused_ = other.reused_;
  }
  return *this;
}

error::Expected<void> Statement::Done() {
  if (!stmt_) return {};
  if (!cached_) {
    // Closing drains the rows not read yet and frees the statement on the server.
    const bool closed = mysql_stmt_close(std::exchange(stmt_, nullptr)) == 0;
    if (!closed) return std::unexpected(conn_->LastError());
    return {};
  }
  // Drains the rows not read yet without a round trip of its own; the
  // statement stays prepared on the server for the next call.
  if (mysql_stmt_free_result(stmt_) != 0) {
    // Read before Discard, which frees the statement holding the error.
    auto failed = conn_->StatementError(stmt_);
    Discard();
    return std::unexpected(std::move(failed));
  }
  // Clearing stmt_ keeps the destructor from closing a statement the cache still owns.
  conn_->statements.GiveBack(std::exchange(stmt_, nullptr));
  return {};
}

void Statement::Discard() {
  if (!stmt_) return;
  if (cached_) {
    conn_->statements.Discard(std::exchange(stmt_, nullptr));
  } else {
    mysql_stmt_close(std::exchange(stmt_, nullptr));
  }
}

}  // namespace mysql::detail
