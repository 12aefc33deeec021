#pragma once

#include "lib/mysql/detail/conn.h"
#include "lib/mysql/detail/cursor.h"
#include "lib/mysql/detail/pool.h"

namespace mysql::detail {

// TextCursor streams the rows of a query sent as text (mysql_use_result);
// every value arrives as bytes.
class TextCursor final : public Cursor {
 public:
  // result may be null for a statement without a result set.
  TextCursor(Lease lease, MYSQL_RES* result);
  ~TextCursor() override;

  bool Next() override;
  bool HasRow() const override { return row_ != nullptr; }
  std::size_t Columns() const override { return columns_; }
  std::string_view ColumnName(std::size_t column) const override;
  Cell At(std::size_t column) const override;
  const error::Expected<void>& Err() const override { return err_; }
  error::Expected<void> Close() override;

 private:
  Lease lease_;
  MYSQL_RES* result_ = nullptr;
  MYSQL_FIELD* fields_ = nullptr;
  std::size_t columns_ = 0;
  MYSQL_ROW row_ = nullptr;
  unsigned long* lengths_ = nullptr;
  bool finished_ = false;
  error::Expected<void> err_;
  error::Expected<void> closed_;
};

}  // namespace mysql::detail
