#pragma once

// Functions that templates call. A program registers plain C++ callables;
// MakeFunction adapts them to one shape: a name, an argument count and a
// call over a span of values that returns a value or an error.

#include <functional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "lib/error/error.h"
#include "lib/tmpl/value.h"

namespace tmpl {

using Args = std::span<const Value>;

// A callable with a fixed number of arguments (or any number when arity is
// negative). The engine checks the count before calling; the call checks
// the types and reports a mismatch as an error.
class Function {
 public:
  using Call = std::function<error::Expected<Value>(Args)>;

  Function(std::string name, int arity, Call call)
      : name_(std::move(name)), arity_(arity), call_(std::move(call)) {}

  const std::string& name() const { return name_; }
  int arity() const { return arity_; }
  // A time-dependent function (the current time, say) gives different
  // results from one moment to the next; renders report calling one.
  bool time_dependent() const { return time_dependent_; }
  Function& SetTimeDependent(bool on = true) {
    time_dependent_ = on;
    return *this;
  }
  error::Expected<Value> operator()(Args args) const { return call_(args); }

 private:
  std::string name_;
  int arity_;
  bool time_dependent_ = false;
  Call call_;
};

// The name of a value's kind as error texts show it ("int", "string", ...).
std::string_view KindName(const Value& v);

namespace detail {

template <class... P>
struct Types {};

template <class F>
struct Signature : Signature<decltype(&F::operator())> {};
template <class R, class... P>
struct Signature<R (*)(P...)> {
  using Params = Types<P...>;
};
template <class R, class... P>
struct Signature<R (*)(P...) noexcept> : Signature<R (*)(P...)> {};
template <class R, class C, class... P>
struct Signature<R (C::*)(P...) const> : Signature<R (*)(P...)> {};
template <class R, class C, class... P>
struct Signature<R (C::*)(P...) const noexcept> : Signature<R (*)(P...)> {};
template <class R, class C, class... P>
struct Signature<R (C::*)(P...)> : Signature<R (*)(P...)> {};
template <class R, class C, class... P>
struct Signature<R (C::*)(P...) noexcept> : Signature<R (*)(P...)> {};

error::Error WrongType(std::string_view expected, const Value& got);

// Converts one argument to the parameter type P.
template <class P>
error::Expected<P> ArgAs(const Value& v) {
  if constexpr (std::is_same_v<P, Value>) {
    return v;
  } else if constexpr (std::is_same_v<P, bool>) {
    if (v.kind() != Kind::Bool) return std::unexpected(WrongType("bool", v));
    return v.AsBool();
  } else if constexpr (std::is_integral_v<P>) {
    if (v.kind() != Kind::Int) return std::unexpected(WrongType("int", v));
    return static_cast<P>(v.AsInt());
  } else if constexpr (std::is_floating_point_v<P>) {
    if (v.kind() == Kind::Int) return static_cast<P>(v.AsInt());
    if (v.kind() != Kind::Float) return std::unexpected(WrongType("float", v));
    return static_cast<P>(v.AsFloat());
  } else if constexpr (std::is_same_v<P, std::string> || std::is_same_v<P, std::string_view>) {
    if (v.kind() != Kind::Text && v.kind() != Kind::Html) return std::unexpected(WrongType("string", v));
    return P(v.AsText());
  } else {
    static_assert(std::is_same_v<P, Value>, "unsupported parameter type for a template function");
  }
}

template <class T>
struct IsExpected : std::false_type {};
template <class T>
struct IsExpected<error::Expected<T>> : std::true_type {};

template <class R>
error::Expected<Value> ToResult(R&& r) {
  using D = std::remove_cvref_t<R>;
  if constexpr (IsExpected<D>::value) {
    if (!r) return std::unexpected(std::forward<R>(r).error());
    if constexpr (std::is_void_v<typename D::value_type>) {
      return Value();
    } else {
      return Value(*std::forward<R>(r));
    }
  } else {
    return Value(std::forward<R>(r));
  }
}

template <class F, class... P, std::size_t... I>
error::Expected<Value> CallWith(const F& f, [[maybe_unused]] Args args, std::index_sequence<I...>) {
  std::tuple<error::Expected<std::remove_cvref_t<P>>...> converted{ArgAs<std::remove_cvref_t<P>>(args[I])...};
  error::Error failure;
  bool ok = true;
  (
      [&] {
        if (ok && !std::get<I>(converted)) {
          failure = std::get<I>(converted).error();
          ok = false;
        }
      }(),
      ...);
  if (!ok) return std::unexpected(std::move(failure));
  using R = std::invoke_result_t<const F&, P...>;
  if constexpr (std::is_void_v<R>) {
    f(std::move(*std::get<I>(converted))...);
    return Value();
  } else {
    return ToResult(f(std::move(*std::get<I>(converted))...));
  }
}

template <class F, class... P>
Function Adapt(std::string name, F f, Types<P...>) {
  if constexpr (sizeof...(P) == 1 && (std::is_same_v<std::remove_cvref_t<P>, Args> && ...)) {
    return Function(std::move(name), -1, [f = std::move(f)](Args args) { return ToResult(f(args)); });
  } else {
    return Function(std::move(name), static_cast<int>(sizeof...(P)), [f = std::move(f)](Args args) {
      return CallWith<F, P...>(f, args, std::index_sequence_for<P...>{});
    });
  }
}

}  // namespace detail

// Adapts a callable. Parameters may be Value, bool, integers, floating
// point, std::string or std::string_view, or one tmpl::Args for any number
// of arguments. The result may be error::Expected<R>, R or void, with R
// anything a Value can hold.
template <class F>
Function MakeFunction(std::string name, F&& f) {
  using D = std::decay_t<F>;
  return detail::Adapt(std::move(name), D(std::forward<F>(f)), typename detail::Signature<D>::Params{});
}

}  // namespace tmpl
