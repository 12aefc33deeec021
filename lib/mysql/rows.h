#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>

#include "lib/error/error.h"
#include "lib/mysql/null_string.h"

namespace mysql {

// Dest is where Scan puts one column: a 64-bit integer, a text (date-times
// arrive as the server's text, "2023-01-05 10:00:00"), a nullable text, or a
// truth value (the column must hold 0 or 1).
using Dest = std::variant<std::int64_t*, std::string*, NullString*, bool*>;

namespace detail {
class Cursor;
}

// Rows is the open result of Query, read one row at a time:
//   while (rows.Next()) { if (auto ok = rows.Scan(a, b); !ok) return ...; }
//   if (auto ok = rows.Err(); !ok) return ...;
// It holds its connection (and its prepared statement, which no other call
// uses meanwhile) until it is closed; it closes itself when Next returns
// false, on Close and at destruction, whichever comes first. Closing reads
// and drops the rows not read yet.
class Rows {
 public:
  explicit Rows(std::unique_ptr<detail::Cursor> cursor);
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  // Moves to the next row; false at the end or on a failure (see Err).
  bool Next();

  // Reads the current row into the destinations, one per column, by position.
  // NULL into anything but a NullString is an error naming the column.
  template <class... D>
  error::Expected<void> Scan(D&... dests) {
    const Dest all[] = {Dest(&dests)...};
    return ScanInto(all);
  }
  error::Expected<void> ScanInto(std::span<const Dest> dests);

  // The failure that ended the iteration early, if any.
  error::Expected<void> Err() const;

  // Releases the result and the connection; safe to call more than once.
  error::Expected<void> Close();

 private:
  std::unique_ptr<detail::Cursor> cursor_;
};

// Row is the result of QueryRow: the query's failure or its first row.
// Scan returns the query's failure, ErrNoRows when there was no row, or the
// read failure; the rows are closed by then in every case.
class Row {
 public:
  explicit Row(error::Expected<Rows> rows) : rows_(std::move(rows)) {}

  template <class... D>
  error::Expected<void> Scan(D&... dests) {
    const Dest all[] = {Dest(&dests)...};
    return ScanInto(all);
  }
  error::Expected<void> ScanInto(std::span<const Dest> dests);

 private:
  error::Expected<Rows> rows_;
};

// Result is what a statement run by Exec reports: the rows it changed (for
// a statement that returns rows, such as SELECT ... FOR UPDATE, how many it
// returned) and the id an insert gave.
struct Result {
  std::int64_t RowsAffected = 0;
  std::int64_t LastInsertID = 0;
};

}  // namespace mysql
