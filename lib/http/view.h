#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "lib/error/error.h"

namespace http {

// ViewData is the render data of one Ctx::Render call, type-erased so the
// framework needs no knowledge of the template language: it borrows the
// caller's object and remembers its type, and the view engine asks for the
// type it expects. It only passes data into a render, so the object must
// outlive the call; binding a temporary is refused, since a held ViewData
// would outlive it.
class ViewData {
 public:
  ViewData() = default;  // no data

  template <class T>
  requires(!std::same_as<std::remove_cvref_t<T>, ViewData>) explicit ViewData(const T& data)
      : data_(&data), type_(&typeid(T)) {}
  template <class T>
  requires(!std::same_as<std::remove_cvref_t<T>, ViewData>) explicit ViewData(const T&& data) = delete;

  bool Empty() const { return data_ == nullptr; }
  // The data when it is exactly a T; null when it is of another type or absent.
  template <class T>
  const T* Get() const {
    return type_ && *type_ == typeid(T) ? static_cast<const T*>(data_) : nullptr;
  }

 private:
  const void* data_ = nullptr;
  const std::type_info* type_ = nullptr;
};

// What a render depended on besides its data, for callers that keep its result.
struct RenderInfo {
  // The page read the clock (or another input that changes by itself), so
  // its bytes are only good for the moment they were made.
  bool time_dependent = false;
};

// ViewEngine renders named templates for Ctx::Render. The application calls
// Load() once when it is created; Render() may then be called from many
// requests at once, so an engine guards its own state.
class ViewEngine {
 public:
  virtual ~ViewEngine() = default;
  virtual error::Expected<void> Load() = 0;
  // Renders template `name` (inside `layout` unless it is empty) into `out`.
  virtual error::Expected<void> Render(std::string& out, std::string_view name, const ViewData& data,
                                       std::string_view layout) = 0;
  // Render, telling in `info` what the page depended on. An engine that
  // cannot tell reports the page as time-dependent, the safe side.
  virtual error::Expected<void> RenderWithInfo(std::string& out, std::string_view name, const ViewData& data,
                                               std::string_view layout, RenderInfo& info) {
    info.time_dependent = true;
    return Render(out, name, data, layout);
  }
};

}  // namespace http
