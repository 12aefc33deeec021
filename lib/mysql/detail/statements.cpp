#include "lib/mysql/detail/statements.h"

#include <string>
#include <vector>

#include "lib/mysql/detail/stmt_cursor.h"
#include "lib/mysql/detail/text_cursor.h"

namespace mysql::detail {
namespace {

// Closes a statement unless it was handed on.
struct StmtGuard {
  MYSQL_STMT* stmt;
  ~StmtGuard() {
    if (stmt) mysql_stmt_close(stmt);
  }
  MYSQL_STMT* Take() { return std::exchange(stmt, nullptr); }
};

// Prepares sql on the server, binds args to its "?" and executes it.
error::Expected<void> PrepareAndExecute(Conn& conn, MYSQL_STMT* stmt, std::string_view sql,
                                        std::span<const Arg> args) {
  if (mysql_stmt_prepare(stmt, sql.data(), sql.size()) != 0)
    return std::unexpected(conn.StatementError(stmt));
  const unsigned long expected = mysql_stmt_param_count(stmt);
  if (expected != args.size()) {
    return error::Fail("sql: expected " + std::to_string(expected) + " arguments, got " +
                       std::to_string(args.size()));
  }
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
  if (!binds.empty() && mysql_stmt_bind_param(stmt, binds.data()) != 0) {
    return std::unexpected(conn.StatementError(stmt));
  }
  if (mysql_stmt_execute(stmt) != 0) return std::unexpected(conn.StatementError(stmt));
  return {};
}

error::Expected<MYSQL_STMT*> NewStatement(Conn& conn) {
  MYSQL_STMT* stmt = mysql_stmt_init(conn.handle);
  if (!stmt) return std::unexpected(conn.LastError());
  return stmt;
}

}  // namespace

error::Expected<std::unique_ptr<Cursor>> RunQuery(Lease lease, std::string_view sql,
                                                  std::span<const Arg> args) {
  if (args.empty()) {
    if (mysql_real_query(lease.handle(), sql.data(), sql.size()) != 0) {
      return std::unexpected(lease.conn().LastError());
    }
    MYSQL_RES* result = mysql_use_result(lease.handle());
    if (!result && mysql_field_count(lease.handle()) != 0) return std::unexpected(lease.conn().LastError());
    return std::make_unique<TextCursor>(std::move(lease), result);
  }

  ERROR_TRY_ASSIGN(MYSQL_STMT * stmt, NewStatement(lease.conn()));
  StmtGuard guard{stmt};
  ERROR_TRY(PrepareAndExecute(lease.conn(), stmt, sql, args));
  auto cursor = std::make_unique<StmtCursor>(std::move(lease), guard.Take());
  ERROR_TRY(cursor->Bind());
  return cursor;
}

error::Expected<Result> RunExec(Lease& lease, std::string_view sql, std::span<const Arg> args) {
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

  ERROR_TRY_ASSIGN(MYSQL_STMT * stmt, NewStatement(lease.conn()));
  StmtGuard guard{stmt};
  ERROR_TRY(PrepareAndExecute(lease.conn(), stmt, sql, args));
  result.RowsAffected = static_cast<std::int64_t>(mysql_stmt_affected_rows(stmt));
  result.LastInsertID = static_cast<std::int64_t>(mysql_stmt_insert_id(stmt));
  if (mysql_stmt_close(guard.Take()) != 0) return std::unexpected(lease.conn().LastError());
  return result;
}

}  // namespace mysql::detail
