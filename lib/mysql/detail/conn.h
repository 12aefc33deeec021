#pragma once

// Private to lib/mysql: with stmt_cache.h, the only headers that include Connector/C.

#include <mysql.h>

#include <cstddef>
#include <memory>

#include "lib/error/error.h"
#include "lib/mysql/config.h"
#include "lib/mysql/detail/stmt_cache.h"
#include "lib/mysql/options.h"

namespace mysql::detail {

// Conn is one logged-in client connection, used by one thread at a time.
// broken is set once a client-side failure (lost connection, protocol out of
// step) shows the connection cannot be trusted again. statements are the
// prepared statements of this connection; they end with it.
struct Conn {
  MYSQL* handle = nullptr;
  bool broken = false;
  // The server's or client's code (mysql_errno) of the failure of the
  // statement at hand; every statement starts with 0, which a failure the
  // client caught without a code leaves as it is.
  unsigned last_code = 0;
  StatementCache statements;

  explicit Conn(std::size_t max_statements) : statements(max_statements) {}
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  ~Conn();

  // The connection's last failure with its own text; marks it broken when
  // the failure is the client's (codes 2000-2999) rather than the server's.
  error::Error LastError();
  // The same for a statement of this connection.
  error::Error StatementError(MYSQL_STMT* stmt);

  // True when the server has closed the idle connection or sent something
  // unasked (both mean it is of no further use); costs one poll(2).
  bool LooksClosed() const;
};

// Prepares the client library and the calling thread for use; cheap after
// the first call on each thread.
void InitClientThread();

// Opens and logs in one connection with the time limits of options.
error::Expected<std::unique_ptr<Conn>> Connect(const Config& config, const Options& options);

}  // namespace mysql::detail
