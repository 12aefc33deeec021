#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "lib/error/error.h"
#include "lib/mysql/args.h"
#include "lib/mysql/detail/cursor.h"
#include "lib/mysql/detail/pool.h"
#include "lib/mysql/rows.h"

namespace mysql::detail {

// Runs a query on the leased connection; the cursor keeps the lease until it
// closes. Without args the text protocol is used, else the connection's
// prepared statement of that text (see StatementCache).
error::Expected<std::unique_ptr<Cursor>> RunQuery(Lease lease, std::string_view sql,
                                                  std::span<const Arg> args);

// Runs a statement to its end and reports what it changed; the rows of a
// statement that returns some are read, counted and dropped.
error::Expected<Result> RunExec(Lease& lease, std::string_view sql, std::span<const Arg> args);

// A failure of the connection's last statement, as ErrDeadlock or
// ErrLockWaitTimeout when the server gave up on its locks.
error::Error WithLockConflict(const Conn& conn, error::Error failure);

}  // namespace mysql::detail
