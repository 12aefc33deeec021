/*
 * Streams a text query's rows straight from the connection, which stays leased until Close. Next
 * fetches a row and its lengths, and At reads both; once the rows end or fail, Next closes the
 * cursor itself. Close frees the result first, because the connection can take no other statement
 * while rows are pending.
 */
#include "lib/mysql/detail/text_cursor.h"

namespace mysql::detail {

TextCursor::TextCursor(Lease lease, MYSQL_RES* result) : lease_(std::move(lease)), result_(result) {
  if (result_) {
    fields_ = mysql_fetch_fields(result_);
    columns_ = mysql_num_fields(result_);
  }
}

TextCursor::~TextCursor() { (void)Close(); }

bool TextCursor::Next() {
  if (!result_) return false;
  row_ = mysql_fetch_row(result_);
  if (row_) {
    lengths_ = mysql_fetch_lengths(result_);
    return true;
  }
  // The end, or a failure while streaming the rows.
  finished_ = true;
  // mysql_fetch_row returns null both at the end and on a failure; only the connection's error
  // number tells them apart.
  if (mysql_errno(lease_.handle()) != 0) err_ = std::unexpected(lease_.conn().LastError());
  (void)Close();
  return false;
}

std::string_view TextCursor::ColumnName(std::size_t column) const {
  return {fields_[column].name, fields_[column].name_length};
}

Cell TextCursor::At(std::size_t column) const {
  Cell cell;
  // NULL is a null pointer, while an empty text is a non-null pointer with length 0.
  if (!row_[column]) {
    cell.null = true;
  } else {
    cell.bytes = std::string_view(row_[column], lengths_[column]);
  }
  return cell;
}

error::Expected<void> TextCursor::Close() {
  if (!result_) {
    lease_.Release();
    return closed_;
  }
  // Reads and discards the rows not read yet; the connection is ready again after.
  const bool drained = !finished_;
  mysql_free_result(result_);
  result_ = nullptr;
  row_ = nullptr;
  // Checked only if Next had not reached the end, whose failure is already in err_.
  if (drained && mysql_errno(lease_.handle()) != 0) closed_ = std::unexpected(lease_.conn().LastError());
  lease_.Release();
  return closed_;
}

}  // namespace mysql::detail
