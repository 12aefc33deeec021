#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include <mysql.h>

#include "lib/error/error.h"

namespace mysql::detail {

struct Conn;

// StatementCache keeps the prepared statements of one connection, keyed by
// their exact text, so that a query run again on the connection skips the
// prepare round trip. It holds at most capacity statements; past that the
// least recently used idle one is closed. A statement handed out is busy
// until it is given back, and is neither handed out again nor closed
// meanwhile. Used by the connection's one thread at a time, like the
// connection.
class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  // Frees every statement; on a connection already closed that is local
  // memory only, the server having dropped them with the connection.
  ~StatementCache();

  // The idle statement prepared from sql, now busy; null when there is none.
  MYSQL_STMT* Take(std::string_view sql);
  // Adopts stmt, freshly prepared from sql, as busy. False when it cannot be
  // kept (the bound is 0, every kept statement is busy, or one of the same
  // text is): the caller then closes it itself after use.
  bool Adopt(std::string_view sql, MYSQL_STMT* stmt);
  // A statement from Take or Adopt is idle again, its result set freed.
  void GiveBack(MYSQL_STMT* stmt);
  // A statement from Take or Adopt is of no further use: forgets and closes it.
  void Discard(MYSQL_STMT* stmt);

  // Closes every idle statement; returns how many.
  std::size_t CloseIdle();

  std::size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    std::string sql;
    MYSQL_STMT* stmt = nullptr;
    bool busy = false;
  };
  using Entries = std::list<Entry>;  // most recently used first

  Entries::iterator Find(MYSQL_STMT* stmt);
  // Closes idle statements, least recently used first, until one more fits.
  bool MakeRoom();

  const std::size_t capacity_;
  Entries entries_;
  // Keys view the texts held by entries_, whose nodes never move.
  std::unordered_map<std::string_view, Entries::iterator> by_sql_;
};

// Statement is one prepared statement in use: a busy one of its connection's
// cache, or a one-off that is closed with it. Done gives a cached statement
// back (freeing the rest of its result set); dropping it without Done, or
// Discard, closes it instead, as after a failure that may have left it in
// an unknown state.
class Statement {
 public:
  Statement() = default;
  // cached: stmt is busy in conn's cache; else a one-off owned here.
  Statement(Conn* conn, MYSQL_STMT* stmt, bool cached, bool reused)
      : conn_(conn), stmt_(stmt), cached_(cached), reused_(reused) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  ~Statement() { Discard(); }

  MYSQL_STMT* get() const { return stmt_; }
  explicit operator bool() const { return stmt_ != nullptr; }
  // Whether it came from the cache rather than from a prepare for this call.
  bool reused() const { return reused_; }

  // Reads and drops the rows not read yet and makes the statement available
  // to the next call; a one-off is closed. When the rows cannot be drained
  // the statement is closed and the failure returned.
  error::Expected<void> Done();
  void Discard();

 private:
  Conn* conn_ = nullptr;
  MYSQL_STMT* stmt_ = nullptr;
  bool cached_ = false;
  bool reused_ = false;
};

}  // namespace mysql::detail
