#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/mysql/detail/conn.h"
#include "lib/mysql/detail/cursor.h"
#include "lib/mysql/detail/pool.h"
#include "lib/mysql/detail/stmt_cache.h"

namespace mysql::detail {

// StmtCursor streams the rows of an executed prepared statement and, when it
// closes, drains the rows left and gives the statement back to its
// connection's cache before the connection goes back to the pool; the
// statement stays busy while the cursor is open. Integer columns are fetched as 64-bit
// integers, every other column as the text the client converts it to
// (date-times as "2023-01-05 10:00:00", with a fraction when the column has one).
class StmtCursor final : public Cursor {
 public:
  // stmt has been executed on lease's connection.
  StmtCursor(Lease lease, Statement stmt);
  ~StmtCursor() override;

  // Binds the result columns; a failure closes the cursor.
  error::Expected<void> Bind();

  bool Next() override;
  bool HasRow() const override { return has_row_; }
  std::size_t Columns() const override { return columns_.size(); }
  std::string_view ColumnName(std::size_t column) const override { return columns_[column].name; }
  Cell At(std::size_t column) const override;
  const error::Expected<void>& Err() const override { return err_; }
  error::Expected<void> Close() override;

 private:
  static constexpr unsigned long kInlineBytes = 256;

  struct Column {
    std::string name;
    bool is_int = false;
    bool is_unsigned = false;
    std::int64_t int_value = 0;
    char inline_bytes[kInlineBytes];
    std::string long_bytes;  // a value longer than inline_bytes, fetched again
    bool is_long = false;
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool truncated = 0;
  };

  // Fetches the values that did not fit their inline buffer.
  error::Expected<void> FetchLongValues();

  Lease lease_;
  Statement stmt_;  // ends before lease_, whose connection holds its cache
  std::vector<Column> columns_;
  std::vector<MYSQL_BIND> binds_;
  bool has_row_ = false;
  error::Expected<void> err_;
  error::Expected<void> closed_;
};

}  // namespace mysql::detail
