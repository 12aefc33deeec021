#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace mysql {

// Arg is one value bound to a "?" of a statement: a 64-bit integer or a text
// (any bytes, NUL included). It refers to the caller's text without copying,
// so it lives only for the call it is passed to.
class Arg {
 public:
  template <std::integral T>
  requires(!std::same_as<T, bool> && (std::is_signed_v<T> || sizeof(T) < sizeof(std::int64_t))) Arg(T value)
      : value_(static_cast<std::int64_t>(value)) {}
  Arg(std::string_view text) : value_(text) {}
  Arg(const std::string& text) : value_(std::string_view(text)) {}
  Arg(const char* text) : value_(std::string_view(text)) {}

  bool IsInt() const { return std::holds_alternative<std::int64_t>(value_); }
  std::int64_t Int() const { return std::get<std::int64_t>(value_); }
  std::string_view Text() const { return std::get<std::string_view>(value_); }

 private:
  std::variant<std::int64_t, std::string_view> value_;
};

}  // namespace mysql
