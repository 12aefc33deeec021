#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lib/error/error.h"
#include "lib/mysql/rows.h"

namespace mysql::detail {

// Cell is one column value of the current row as the protocol delivered it:
// NULL, an integer (binary protocol, integer columns) or bytes.
struct Cell {
  bool null = false;
  bool is_int = false;
  bool is_unsigned = false;
  std::int64_t int_value = 0;
  std::string_view bytes;
};

// Cursor is an open result set of one protocol (text or prepared statement)
// together with the connection it holds. Close gives the connection back;
// Next closes at the end or on a failure.
class Cursor {
 public:
  virtual ~Cursor() = default;

  virtual bool Next() = 0;
  // Whether Next has put a row in place that Cell can read.
  virtual bool HasRow() const = 0;
  virtual std::size_t Columns() const = 0;
  virtual std::string_view ColumnName(std::size_t column) const = 0;
  virtual Cell At(std::size_t column) const = 0;
  virtual const error::Expected<void>& Err() const = 0;
  virtual error::Expected<void> Close() = 0;
};

// Reads one cell into one destination; the error names the column.
error::Expected<void> ReadCell(const Cell& cell, std::size_t column, std::string_view name, const Dest& dest);

}  // namespace mysql::detail
