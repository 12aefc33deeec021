#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace error {

// Error is the one failure value every library and package shares.
// It carries a message (its text), an optional HTTP status code (the HTTP
// framework's error kind) and, for distinguished errors such as "no rows",
// an identity: copies of a distinguished error are Is() each other, while two
// errors that merely have the same text never are.
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // An error of the HTTP framework's kind: a status code and a message.
  static Error Http(int status, std::string message) {
    Error e(std::move(message));
    e.status_ = status;
    return e;
  }

  // A new distinguished error. Make it once (for example as an inline
  // constant) and compare returned errors against it with Is().
  static Error Distinguished(std::string message) {
    static std::atomic<std::uint64_t> next_identity{1};
    Error e(std::move(message));
    e.identity_ = next_identity.fetch_add(1, std::memory_order_relaxed);
    return e;
  }

  const std::string& Text() const { return message_; }
  std::optional<int> Status() const { return status_; }
  bool IsHttp() const { return status_.has_value(); }

  // True when both are the same distinguished error (never by text).
  bool Is(const Error& other) const { return identity_ != 0 && identity_ == other.identity_; }

  // Distinguished errors are equal only to copies of themselves; two plain
  // errors are equal when text and status agree; a plain error never equals
  // a distinguished one, whatever its text.
  friend bool operator==(const Error& a, const Error& b) {
    if (a.identity_ != 0 || b.identity_ != 0) return a.identity_ == b.identity_;
    return a.message_ == b.message_ && a.status_ == b.status_;
  }

 private:
  std::string message_;
  std::optional<int> status_;
  std::uint64_t identity_ = 0;
};

template <class T = void>
using Expected = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message) { return std::unexpected(Error(std::move(message))); }
inline std::unexpected<Error> Fail(Error e) { return std::unexpected(std::move(e)); }

}  // namespace error

// ERROR_TRY(expr) evaluates an error::Expected<T>-valued `expr` and returns
// its error from the enclosing function (which must return some
// error::Expected) when it failed. ERROR_TRY_ASSIGN(var, expr) also binds
// the value: `ERROR_TRY_ASSIGN(auto rows, store.List(ctx));`.
#define ERROR_TRY(expr)                                             \
  do {                                                              \
    if (auto error_try_result_ = (expr); !error_try_result_) {      \
      return std::unexpected(std::move(error_try_result_).error()); \
    }                                                               \
  } while (false)

#define ERROR_TRY_CONCAT_INNER(a, b) a##b
#define ERROR_TRY_CONCAT(a, b) ERROR_TRY_CONCAT_INNER(a, b)
#define ERROR_TRY_ASSIGN(var, expr) \
  ERROR_TRY_ASSIGN_IMPL(ERROR_TRY_CONCAT(error_try_value_, __LINE__), var, expr)
#define ERROR_TRY_ASSIGN_IMPL(tmp, var, expr)               \
  auto tmp = (expr);                                        \
  if (!tmp) return std::unexpected(std::move(tmp).error()); \
  var = std::move(tmp).value()
