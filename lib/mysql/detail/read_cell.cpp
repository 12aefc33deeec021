/*
 * Converts one column value into the type its destination asks for. ReadCell picks the branch by
 * the alternative held in dest; text goes through ReadText or a plain copy, integers and truth
 * values through ReadInt, which takes both binary integers and digits sent as text. The checks
 * come before the write, so a failed read leaves the destination as it was.
 */
#include <charconv>
#include <string>

#include "lib/mysql/detail/cursor.h"

namespace mysql::detail {
namespace {

std::unexpected<error::Error> ColumnError(std::size_t column, std::string_view name, const std::string& why) {
  return error::Fail("sql: column index " + std::to_string(column) + " (\"" + std::string(name) +
                     "\"): " + why);
}

error::Expected<std::int64_t> ReadInt(const Cell& cell, std::size_t column, std::string_view name) {
  if (cell.is_int) {
    // Unsigned values above 9223372036854775807 sit in int_value as negatives:
    // 18446744073709551615 arrives as -1, and the cast back restores it for the message.
    if (cell.is_unsigned && cell.int_value < 0) {
      return ColumnError(column, name,
                         "value " + std::to_string(static_cast<std::uint64_t>(cell.int_value)) +
                             " does not fit a 64-bit signed integer");
    }
    return cell.int_value;
  }
  std::int64_t value = 0;
  const char* end = cell.bytes.data() + cell.bytes.size();
  const auto [stop, ec] = std::from_chars(cell.bytes.data(), end, value);
  if (ec == std::errc::result_out_of_range) {
    return ColumnError(column, name,
                       "value " + std::string(cell.bytes) + " does not fit a 64-bit signed integer");
  }
  // The whole text must be a number: "12.5" stops at the point, and empty text or a leading space
  // or plus sign fails outright.
  if (ec != std::errc() || stop != end) {
    return ColumnError(column, name, "value \"" + std::string(cell.bytes) + "\" is not a 64-bit integer");
  }
  return value;
}

std::string ReadText(const Cell& cell) {
  if (cell.is_int) {
    return cell.is_unsigned ? std::to_string(static_cast<std::uint64_t>(cell.int_value))
                            : std::to_string(cell.int_value);
  }
  return std::string(cell.bytes);
}

}  // namespace

error::Expected<void> ReadCell(const Cell& cell, std::size_t column, std::string_view name,
                               const Dest& dest) {
  // Handled before the NULL check because, of the destinations here, this one alone can hold NULL.
  if (const auto* out = std::get_if<NullString*>(&dest)) {
    **out = cell.null ? NullString{} : NullString{ReadText(cell), true};
    return {};
  }
  if (cell.null) {
    const char* kind = std::holds_alternative<std::string*>(dest) ? "text"
                       : std::holds_alternative<bool*>(dest)      ? "a truth value"
                                                                  : "an integer";
    return ColumnError(column, name, std::string("NULL cannot be read into ") + kind);
  }
  if (const auto* out = std::get_if<std::string*>(&dest)) {
    if (cell.is_int) {
      **out = ReadText(cell);
    } else {
      (*out)->assign(cell.bytes);
    }
    return {};
  }
  ERROR_TRY_ASSIGN(const std::int64_t value, ReadInt(cell, column, name));
  if (const auto* out = std::get_if<bool*>(&dest)) {
    // A 2 is refused rather than read as true.
    if (value != 0 && value != 1) {
      return ColumnError(column, name, "value " + std::to_string(value) + " is not a truth value (0 or 1)");
    }
    **out = value == 1;
    return {};
  }
  *std::get<std::int64_t*>(dest) = value;
  return {};
}

}  // namespace mysql::detail
