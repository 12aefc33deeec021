/*
 * Binds the result columns of an executed prepared statement to buffers in columns_, then fetches
 * row after row into them. Bind has to succeed before Next can yield a row, since it sizes
 * columns_ and points the client library at them; At reads whichever buffer the current row
 * filled. The end of the rows, a failure and destruction all go through Close, which settles the
 * statement before it releases the lease. Failures of binding and fetching stay in err_, a failure
 * to finish the statement in closed_.
 */
#include "lib/mysql/detail/stmt_cursor.h"

namespace mysql::detail {
namespace {

bool IsIntegerType(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return true;
    default:
      return false;
  }
}

}  // namespace

StmtCursor::StmtCursor(Lease lease, Statement stmt) : lease_(std::move(lease)), stmt_(std::move(stmt)) {}

StmtCursor::~StmtCursor() { (void)Close(); }

error::Expected<void> StmtCursor::Bind() {
  const unsigned count = mysql_stmt_field_count(stmt_.get());
  // Without result columns columns_ stays empty, so the first Next closes the cursor and returns
  // false.
  if (count == 0) return {};
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt_.get());
  if (!meta) {
    err_ = std::unexpected(lease_.conn().StatementError(stmt_.get()));
    auto failed = err_;
    (void)Close();
    return failed;
  }
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  // Sized once, before any address is taken: the binds point into these elements, and a later
  // resize would leave them dangling.
  columns_ = std::vector<Column>(count);
  binds_.assign(count, MYSQL_BIND{});
  for (unsigned i = 0; i < count; ++i) {
    Column& column = columns_[i];
    MYSQL_BIND& bind = binds_[i];
    column.name.assign(fields[i].name, fields[i].name_length);
    column.is_int = IsIntegerType(fields[i].type);
    column.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
    if (column.is_int) {
      bind.buffer_type = MYSQL_TYPE_LONGLONG;
      bind.buffer = &column.int_value;
      // An unsigned 18446744073709551615 lands in int_value as the bits of -1; is_unsigned tells
      // the reader how to take them.
      bind.is_unsigned = column.is_unsigned;
    } else {
      bind.buffer_type = MYSQL_TYPE_STRING;
      bind.buffer = column.inline_bytes;
      bind.buffer_length = kInlineBytes;
    }
    bind.length = &column.length;
    bind.is_null = &column.is_null;
    bind.error = &column.truncated;
  }
  mysql_free_result(meta);
  if (mysql_stmt_bind_result(stmt_.get(), binds_.data()) != 0) {
    err_ = std::unexpected(lease_.conn().StatementError(stmt_.get()));
    auto failed = err_;
    (void)Close();
    return failed;
  }
  return {};
}

bool StmtCursor::Next() {
  has_row_ = false;
  if (!stmt_ || columns_.empty()) {
    (void)Close();
    return false;
  }
  const int rc = mysql_stmt_fetch(stmt_.get());
  // Truncation is no failure here: it reports a value longer than its inline buffer, which
  // FetchLongValues then reads again.
  if (rc == 0 || rc == MYSQL_DATA_TRUNCATED) {
    if (auto fetched = FetchLongValues(); !fetched) {
      err_ = fetched;
      (void)Close();
      return false;
    }
    has_row_ = true;
    return true;
  }
  if (rc != MYSQL_NO_DATA) err_ = std::unexpected(lease_.conn().StatementError(stmt_.get()));
  (void)Close();
  return false;
}

error::Expected<void> StmtCursor::FetchLongValues() {
  for (unsigned i = 0; i < columns_.size(); ++i) {
    Column& column = columns_[i];
    // length holds the full size even when the value was cut. 256 bytes still fit inline; for 300,
    // long_bytes grows to 300 and the column is fetched again from offset 0.
    column.is_long = !column.is_int && !column.is_null && column.length > kInlineBytes;
    if (!column.is_long) continue;
    column.long_bytes.resize(column.length);
    // Only this copy points at long_bytes, so the inline buffer stays bound for the next row.
    MYSQL_BIND bind = binds_[i];
    bind.buffer = column.long_bytes.data();
    bind.buffer_length = column.length;
    if (mysql_stmt_fetch_column(stmt_.get(), &bind, i, 0) != 0) {
      return std::unexpected(lease_.conn().StatementError(stmt_.get()));
    }
  }
  return {};
}

Cell StmtCursor::At(std::size_t index) const {
  const Column& column = columns_[index];
  Cell cell;
  if (column.is_null) {
    cell.null = true;
  } else if (column.is_int) {
    cell.is_int = true;
    cell.is_unsigned = column.is_unsigned;
    cell.int_value = column.int_value;
  } else if (column.is_long) {
    cell.bytes = column.long_bytes;
  } else {
    cell.bytes = std::string_view(column.inline_bytes, column.length);
  }
  return cell;
}

error::Expected<void> StmtCursor::Close() {
  has_row_ = false;
  if (stmt_) {
    // A failure that ended the rows may have left the statement in any
    // state: it is closed rather than reused.
    if (!err_) {
      stmt_.Discard();
    } else if (auto done = stmt_.Done(); !done) {
      // Next drops what Close returns, so the failure is kept for the caller's own Close to
      // report.
      closed_ = std::move(done);
    }
  }
  lease_.Release();
  return closed_;
}

}  // namespace mysql::detail
