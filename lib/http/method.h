#pragma once

// The request methods the framework serves, as values rather than texts, so
// that a misspelt method fails to compile instead of matching nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace http {

// The nine methods, declared in the order an "Allow" header lists them.
enum class Method : std::uint8_t { kGet, kHead, kPost, kPut, kDelete, kConnect, kOptions, kTrace, kPatch };

inline constexpr std::array<Method, 9> kMethods = {Method::kGet,     Method::kHead,   Method::kPost,
                                                   Method::kPut,     Method::kDelete, Method::kConnect,
                                                   Method::kOptions, Method::kTrace,  Method::kPatch};

// The method's name as it stands in a request line ("GET").
constexpr std::string_view MethodName(Method method) {
  constexpr std::array<std::string_view, kMethods.size()> kNames = {
      "GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE", "PATCH"};
  return kNames[static_cast<std::size_t>(method)];
}

// A set of methods, e.g. {Method::kGet, Method::kHead} or Method::kGet | Method::kHead.
class MethodSet {
 public:
  constexpr MethodSet() = default;
  constexpr MethodSet(Method method) : bits_(Bit(method)) {}  // NOLINT: one method is a set
  constexpr MethodSet(std::initializer_list<Method> methods) {
    for (Method m : methods) bits_ |= Bit(m);
  }
  static constexpr MethodSet All() {
    MethodSet all;
    all.bits_ = (1u << kMethods.size()) - 1;
    return all;
  }

  constexpr bool Contains(Method method) const { return (bits_ & Bit(method)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr MethodSet operator|(MethodSet other) const {
    MethodSet both;
    both.bits_ = static_cast<std::uint16_t>(bits_ | other.bits_);
    return both;
  }
  friend constexpr bool operator==(MethodSet, MethodSet) = default;

 private:
  static constexpr std::uint16_t Bit(Method method) {
    return static_cast<std::uint16_t>(1u << static_cast<unsigned>(method));
  }
  std::uint16_t bits_ = 0;
};

constexpr MethodSet operator|(Method a, Method b) { return MethodSet{a, b}; }

}  // namespace http
