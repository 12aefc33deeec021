#include "lib/mysql/detail/statements.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <string>
#include <vector>

#include "lib/mysql/detail/stmt_cursor.h"
#include "lib/mysql/detail/text_cursor.h"
#include "lib/mysql/errors.h"

namespace mysql::detail {
namespace {

error::Expected<void> CheckArgCount(MYSQL_STMT* stmt, std::size_t given) {
  const unsigned long expected = mysql_stmt_param_count(stmt);
  if (expected == given) return {};
  return error::Fail("sql: expected " + std::to_string(expected) + " arguments, got " +
                     std::to_string(given));
}

// Binds args to the "?" of a prepared statement and executes it; false on a
// failure, which the statement's error tells.
bool BindAndExecute(MYSQL_STMT* stmt, std::span<const Arg> args) {
  std::vector<MYSQL_BIND> binds(args.size(), MYSQL_BIND{});
  std::vector<std::int64_t> ints(args.size());
  std::vector<unsigned long> lengths(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i].IsInt()) {
      ints[i] = args[i].Int();
      binds[i].buffer_type = MYSQL_TYPE_LONGLONG;
      binds[i].buffer = &ints[i];
    } else {
      const std::string_view text = args[i].Text();
      lengths[i] = text.size();
      binds[i].buffer_type = MYSQL_TYPE_STRING;
      binds[i].buffer = const_cast<char*>(text.data());
      binds[i].buffer_length = text.size();
      binds[i].length = &lengths[i];
    }
  }
  // Bound again on every use: a reused statement still points at the
  // buffers of the call before.
  if (!binds.empty() && mysql_stmt_bind_param(stmt, binds.data()) != 0) return false;
  return mysql_stmt_execute(stmt) == 0;
}

// Failures of a reused statement that a fresh prepare of the same text cures:
// the server forgot the statement or must prepare it anew, or the result's
// columns changed under it (the table was altered).
bool IsStale(unsigned code) {
  return code == ER_NEED_REPREPARE || code == ER_UNKNOWN_STMT_HANDLER || code == CR_NEW_STMT_METADATA;
}

// sql prepared on the connection: its cached statement when one is idle,
// else a new one, kept in the cache when there is room.
error::Expected<Statement> Obtain(Conn& conn, std::string_view sql) {
  if (MYSQL_STMT* cached = conn.statements.Take(sql)) return Statement(&conn, cached, true, true);
  MYSQL_STMT* stmt = mysql_stmt_init(conn.handle);
  if (!stmt) return std::unexpected(conn.LastError());
  bool prepared = mysql_stmt_prepare(stmt, sql.data(), sql.size()) == 0;
  // The server's cap on statements open at once (max_prepared_stmt_count)
  // must not fail a call that would fit without the ones kept here.
  if (!prepared && mysql_stmt_errno(stmt) == ER_MAX_PREPARED_STMT_COUNT_REACHED &&
      conn.statements.CloseIdle() > 0) {
    prepared = mysql_stmt_prepare(stmt, sql.data(), sql.size()) == 0;
  }
  if (!prepared) {
    auto failed = conn.StatementError(stmt);
    mysql_stmt_close(stmt);
    return std::unexpected(std::move(failed));
  }
  const bool cached = conn.statements.Adopt(sql, stmt);
  return Statement(&conn, stmt, cached, false);
}

// Runs sql with args as a prepared statement of the connection, reusing the
// connection's statement of the same text. A reused statement that has gone
// stale is prepared once more and run again; nothing ran on the server
// then, or only a read whose rows are dropped.
error::Expected<Statement> Execute(Conn& conn, std::string_view sql, std::span<const Arg> args) {
  for (bool retried = false;; retried = true) {
    ERROR_TRY_ASSIGN(Statement stmt, Obtain(conn, sql));
    if (auto counted = CheckArgCount(stmt.get(), args.size()); !counted) {
      ERROR_TRY(stmt.Done());  // still good for a call with the right values
      return std::unexpected(std::move(counted).error());
    }
    if (BindAndExecute(stmt.get(), args)) return stmt;
    if (stmt.reused() && !retried && IsStale(mysql_stmt_errno(stmt.get()))) {
      stmt.Discard();
      continue;
    }
    auto failed = conn.StatementError(stmt.get());
    stmt.Discard();
    return std::unexpected(std::move(failed));
  }
}

}  // namespace

error::Expected<std::unique_ptr<Cursor>> RunQuery(Lease lease, std::string_view sql,
                                                  std::span<const Arg> args) {
  lease.conn().last_code = 0;
  if (args.empty()) {
    if (mysql_real_query(lease.handle(), sql.data(), sql.size()) != 0) {
      return std::unexpected(lease.conn().LastError());
    }
    MYSQL_RES* result = mysql_use_result(lease.handle());
    if (!result && mysql_field_count(lease.handle()) != 0) return std::unexpected(lease.conn().LastError());
    return std::make_unique<TextCursor>(std::move(lease), result);
  }

  ERROR_TRY_ASSIGN(Statement stmt, Execute(lease.conn(), sql, args));
  auto cursor = std::make_unique<StmtCursor>(std::move(lease), std::move(stmt));
  ERROR_TRY(cursor->Bind());
  return cursor;
}

error::Expected<Result> RunExec(Lease& lease, std::string_view sql, std::span<const Arg> args) {
  // A failure the client catches before the server sees the statement (a
  // wrong count of values) sets no code: it must not read as the last one.
  lease.conn().last_code = 0;
  Result result;
  if (args.empty()) {
    if (mysql_real_query(lease.handle(), sql.data(), sql.size()) != 0) {
      return std::unexpected(lease.conn().LastError());
    }
    if (mysql_field_count(lease.handle()) != 0) {
      // A statement that returns rows: read and drop them.
      MYSQL_RES* rows = mysql_store_result(lease.handle());
      if (!rows) return std::unexpected(lease.conn().LastError());
      mysql_free_result(rows);
    }
    result.RowsAffected = static_cast<std::int64_t>(mysql_affected_rows(lease.handle()));
    result.LastInsertID = static_cast<std::int64_t>(mysql_insert_id(lease.handle()));
    return result;
  }

  ERROR_TRY_ASSIGN(Statement stmt, Execute(lease.conn(), sql, args));
  if (mysql_stmt_field_count(stmt.get()) != 0) {
    // A statement that returns rows (a locking read): count them.
    if (mysql_stmt_store_result(stmt.get()) != 0) {
      auto failed = lease.conn().StatementError(stmt.get());
      stmt.Discard();
      return std::unexpected(std::move(failed));
    }
    result.RowsAffected = static_cast<std::int64_t>(mysql_stmt_num_rows(stmt.get()));
    ERROR_TRY(stmt.Done());
    return result;
  }
  result.RowsAffected = static_cast<std::int64_t>(mysql_stmt_affected_rows(stmt.get()));
  result.LastInsertID = static_cast<std::int64_t>(mysql_stmt_insert_id(stmt.get()));
  ERROR_TRY(stmt.Done());
  return result;
}

error::Error WithLockConflict(const Conn& conn, error::Error failure) {
  if (conn.last_code == ER_LOCK_DEADLOCK) return ErrDeadlock;
  if (conn.last_code == ER_LOCK_WAIT_TIMEOUT) return ErrLockWaitTimeout;
  return failure;
}

}  // namespace mysql::detail
