#pragma once

// The values templates see. A Value is a small handle: scalars live inside
// it, texts and composites (lists, maps, described records) are referred to.
// Value::Ref borrows what it refers to (nothing is copied; the caller keeps
// the referent alive); the converting constructor owns a copy or a moved-in
// value through a shared pointer, so render data can be built once and
// rendered many times without copying.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tmpl {

class Value;
class Function;

enum class Kind : std::uint8_t { Nil, Bool, Int, Float, Text, Html, Time, List, Map, IntMap, Record, Func };

// Markup the program vouches for (what `noescape` returns): inserted
// unchanged in HTML text, still escaped in attributes, URLs, scripts and
// styles.
struct Html {
  std::string text;
};

// A calendar date and time; templates read .Year, .Month (1-12), .Day,
// .Hour, .Minute and .Second.
struct Time {
  std::int32_t year;
  std::uint8_t month, day, hour, minute, second;

  static Time Now();  // the current local time
  friend bool operator==(const Time&, const Time&) = default;
};

// The parts of a time, coarsest first.
enum class TimeUnit : std::uint8_t { kYear, kMonth, kDay, kHour, kMinute, kSecond };

// When the local time's `unit` next changes after `now`: the next New Year,
// first of a month, midnight, full hour or minute, or the next second.
std::chrono::system_clock::time_point NextChange(TimeUnit unit, std::chrono::system_clock::time_point now);

using List = std::vector<Value>;
using Map = std::map<std::string, Value, std::less<>>;

// How the engine reaches into one C++ type: one static instance per type,
// made by the reflection templates below. Accessors return borrowed values
// that point into the object.
struct FieldInfo {
  std::string_view name;
  Value (*get)(const void* record);
  // For text members: the text itself, without making a Value.
  std::string_view (*text)(const void* record) = nullptr;
};

struct TypeInfo {
  using Visit = bool (*)(void* context, const Value& key, const Value& element);

  Kind kind;
  std::string_view name;
  std::size_t (*size)(const void* object) = nullptr;
  Value (*at)(const void* list, std::size_t index) = nullptr;
  // Visits a map's entries in key order until `visit` returns false;
  // returns false when stopped.
  bool (*each)(const void* map, void* context, Visit visit) = nullptr;
  // Map lookups; a missing key gives the element type's zero value.
  Value (*find)(const void* map, std::string_view key, bool* found) = nullptr;
  Value (*find_int)(const void* map, std::int64_t key, bool* found) = nullptr;
  const FieldInfo* fields = nullptr;
  std::size_t field_count = 0;
};

namespace detail {
template <class T>
struct Reflect;  // specialised for the composite types the engine can reach into

template <class T>
concept Composite = requires {
  { Reflect<T>::Info() } -> std::same_as<const TypeInfo&>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
concept TextLike = std::is_convertible_v<const T&, std::string_view>;

template <class T>
concept Storable =
    !std::is_same_v<T, Value> &&
    (std::is_arithmetic_v<T> || std::is_enum_v<T> || TextLike<T> || std::is_same_v<T, Html> ||
     std::is_same_v<T, Time> || std::is_same_v<T, std::nullptr_t> || IsOptional<T>::value || Composite<T>);

// Destroys owned containers without recursion, so deeply nested data cannot
// exhaust the stack when released.
void ReleaseDeep(void* object, void (*destroy)(void*));
}  // namespace detail

class Value {
 public:
  Value() noexcept {}

  // Owns a copy of `v` (or `v` itself when moved in). Implicit, so render
  // data reads naturally: tmpl::Map{{"title", "Blog"}, {"page", 2}}.
  template <class T>
  requires detail::Storable<std::remove_cvref_t<T>> Value(T&& v);  // NOLINT(google-explicit-constructor)

  // Refers to `v` without copying; `v` must outlive every use of the value.
  template <class T>
  static Value Ref(const T& v);

  static Value TrustedHtml(std::string html) { return Value(Html{std::move(html)}); }
  static Value FunctionRef(const Function& f);
  static Value OwnFunction(std::shared_ptr<const Function> f);

  Kind kind() const { return kind_; }
  bool IsNil() const { return kind_ == Kind::Nil; }
  bool AsBool() const { return p_.boolean; }
  std::int64_t AsInt() const { return p_.integer; }
  double AsFloat() const { return p_.real; }
  std::string_view AsText() const { return {p_.text.data, p_.text.size}; }  // Text and Html
  const Time& AsTime() const { return p_.time; }
  // A time that a time-dependent function made (RenderInfo tells which of
  // its parts a render read).
  bool FromClock() const { return from_clock_; }
  const Function& AsFunction() const { return *p_.function; }
  const TypeInfo& Type() const { return *p_.ref.type; }  // List, Map, IntMap, Record
  const void* Object() const { return p_.ref.object; }

  // The value's truth: false, 0, "", nil, empty lists and maps are false.
  bool Truth() const;

  // The same value without ownership; valid while this value lives.
  Value Borrowed() const {
    Value v;
    v.kind_ = kind_;
    v.from_clock_ = from_clock_;
    v.p_ = p_;
    return v;
  }

  // A part of this value (an element, field or key) that a type accessor
  // returned borrowed; the result keeps this value's owner alive.
  Value Child(Value part) const {
    if (keep_) part.keep_ = keep_;
    return part;
  }

  // A text that points into this value's storage and shares its owner.
  Value SubText(std::string_view part) const;

  // Builders used by the reflection templates and the engine.
  static Value MakeBool(bool b) {
    Value v;
    v.kind_ = Kind::Bool;
    v.p_.boolean = b;
    return v;
  }
  static Value MakeInt(std::int64_t i) {
    Value v;
    v.kind_ = Kind::Int;
    v.p_.integer = i;
    return v;
  }
  static Value MakeFloat(double f) {
    Value v;
    v.kind_ = Kind::Float;
    v.p_.real = f;
    return v;
  }
  static Value MakeTime(const Time& t, bool from_clock = false) {
    Value v;
    v.kind_ = Kind::Time;
    v.from_clock_ = from_clock;
    v.p_.time = t;
    return v;
  }
  static Value TextRef(std::string_view s, Kind kind = Kind::Text) {
    Value v;
    v.kind_ = kind;
    v.p_.text = {s.data(), s.size()};
    return v;
  }
  static Value OwnText(std::string s, Kind kind = Kind::Text);
  static Value CompositeRef(const void* object, const TypeInfo& type, std::shared_ptr<const void> keep = {}) {
    Value v;
    v.kind_ = type.kind;
    v.p_.ref = {object, &type};
    v.keep_ = std::move(keep);
    return v;
  }

 private:
  struct TextRefData {
    const char* data;
    std::size_t size;
  };
  struct CompositeRefData {
    const void* object;
    const TypeInfo* type;
  };

  Kind kind_ = Kind::Nil;
  bool from_clock_ = false;
  union Payload {
    TextRefData text{nullptr, 0};
    bool boolean;
    std::int64_t integer;
    double real;
    Time time;
    CompositeRefData ref;
    const Function* function;
  } p_;
  std::shared_ptr<const void> keep_;  // the owner of what the payload points to; null when borrowed
};

}  // namespace tmpl

#include "lib/tmpl/reflect.h"
