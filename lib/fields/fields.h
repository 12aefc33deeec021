#pragma once

// Field descriptions: a record lists its fields once (declared name, form key,
// rule text, member), and every generic consumer (body decoding, validation)
// reads that one list. Knows nothing of HTTP or validation.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace fields {

// The value kinds a described field may have. Other kinds (maps, lists) are
// described as Other: consumers leave them alone.
enum class Kind { Int64, String, Bool, Other };

template <class Record>
struct Field {
  using Member = std::variant<std::int64_t Record::*, std::string Record::*, bool Record::*, std::monostate>;

  std::string_view name;      // declared name, e.g. "Title"
  std::string_view form_key;  // name in a posted form; empty: use name
  std::string_view rules;     // validation rule text; empty: not validated
  Member member;

  std::string_view FormKey() const { return form_key.empty() ? name : form_key; }
};

// A described record's table: the record type's name and its fields in
// declared order.
template <class Record>
struct Table {
  std::string_view record_name;  // e.g. "TagForm"
  std::vector<Field<Record>> fields;
};

// A record is described when it offers `static const fields::Table<R>& FieldTable()`.
template <class R>
concept Described = requires {
  { R::FieldTable() } -> std::same_as<const Table<R>&>;
};

// One field of one record object, with its type erased; `value` points into
// the object (std::int64_t*, std::string* or bool* by kind; null for Other).
template <class Pointer>
struct BasicFieldRef {
  std::string_view name;
  std::string_view form_key;
  std::string_view rules;
  Kind kind;
  Pointer value;
};
using FieldRef = BasicFieldRef<void*>;
using FieldView = BasicFieldRef<const void*>;

// A described record object seen through its type-erased fields.
template <class FieldT>
struct BasicBound {
  std::string_view record_name;
  std::vector<FieldT> fields;
};
using BoundRecord = BasicBound<FieldRef>;
using BoundView = BasicBound<FieldView>;

namespace detail {
template <class Ref, class Record, class Object>
BasicBound<Ref> Bind(Object& object) {
  const Table<Record>& table = Record::FieldTable();
  BasicBound<Ref> bound{table.record_name, {}};
  bound.fields.reserve(table.fields.size());
  for (const Field<Record>& f : table.fields) {
    Ref ref{f.name, f.FormKey(), f.rules, Kind::Other, nullptr};
    std::visit(
        [&](auto member) {
          using M = decltype(member);
          if constexpr (std::is_same_v<M, std::int64_t Record::*>) {
            ref.kind = Kind::Int64;
            ref.value = &(object.*member);
          } else if constexpr (std::is_same_v<M, std::string Record::*>) {
            ref.kind = Kind::String;
            ref.value = &(object.*member);
          } else if constexpr (std::is_same_v<M, bool Record::*>) {
            ref.kind = Kind::Bool;
            ref.value = &(object.*member);
          }
        },
        f.member);
    bound.fields.push_back(ref);
  }
  return bound;
}
}  // namespace detail

// Writable view of `record`'s fields, for decoders.
template <Described Record>
BoundRecord Bind(Record& record) {
  return detail::Bind<FieldRef, Record>(record);
}

// Read-only view of `record`'s fields, for validators.
template <Described Record>
BoundView View(const Record& record) {
  return detail::Bind<FieldView, Record>(record);
}

}  // namespace fields
