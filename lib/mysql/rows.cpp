/*
 * Passes Rows calls on to the cursor it owns and copes with having none, as after a move. Row
 * builds on Rows to read a single row: it advances once, scans, then closes.
 */
#include "lib/mysql/rows.h"

#include <string>

#include "lib/mysql/detail/cursor.h"
#include "lib/mysql/errors.h"

namespace mysql {

// Defined here, where detail::Cursor is complete: the header only declares it, and unique_ptr
// needs the full type to delete it.
Rows::Rows(std::unique_ptr<detail::Cursor> cursor) : cursor_(std::move(cursor)) {}
Rows::Rows(Rows&&) noexcept = default;
Rows& Rows::operator=(Rows&&) noexcept = default;
Rows::~Rows() = default;

bool Rows::Next() { return cursor_ && cursor_->Next(); }

error::Expected<void> Rows::ScanInto(std::span<const Dest> dests) {
  if (!cursor_ || !cursor_->HasRow()) return error::Fail("sql: Scan called without a current row");
  if (dests.size() != cursor_->Columns()) {
    return error::Fail("sql: the row has " + std::to_string(cursor_->Columns()) + " columns, Scan got " +
                       std::to_string(dests.size()) + " destinations");
  }
  for (std::size_t i = 0; i < dests.size(); ++i) {
    // Cells are read in order up to the first failure, so destinations before it may already hold
    // new values.
    ERROR_TRY(detail::ReadCell(cursor_->At(i), i, cursor_->ColumnName(i), dests[i]));
  }
  return {};
}

error::Expected<void> Rows::Err() const {
  if (!cursor_) return {};
  return cursor_->Err();
}

error::Expected<void> Rows::Close() {
  if (!cursor_) return {};
  return cursor_->Close();
}

error::Expected<void> Row::ScanInto(std::span<const Dest> dests) {
  if (!rows_) return error::Fail(rows_.error());
  Rows& rows = *rows_;
  if (!rows.Next()) {
    // Next returns false for a failure too, so Err is asked before the result counts as empty.
    ERROR_TRY(rows.Err());
    return error::Fail(ErrNoRows);
  }
  auto scanned = rows.ScanInto(dests);
  // Closes even after a failed scan, whose error then takes precedence over one from closing.
  auto closed = rows.Close();
  if (!scanned) return scanned;
  return closed;
}

}  // namespace mysql
