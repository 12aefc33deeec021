#pragma once

// Field tables made from a record's Boost.Describe description, so that a
// record lists its fields once. The record adds only what Describe cannot
// know: its name and, for the fields that have them, form keys and rule texts.
//
//   struct TagForm {
//     std::int64_t ID = 0;
//     std::string Tag;
//     static constexpr std::string_view kRecordName = "TagForm";
//     static constexpr fields::FieldOverride kFieldOverrides[] = {{"Tag", "tag", "required"}};
//     static const fields::Table<TagForm>& FieldTable();
//   };
//   BOOST_DESCRIBE_STRUCT(TagForm, (), (ID, Tag))
//   inline const fields::Table<TagForm>& TagForm::FieldTable() {
//     return fields::DescribedTable<TagForm>();
//   }
//
// FieldTable is defined after BOOST_DESCRIBE_STRUCT: inside the class the
// description is not yet declared.
//
// An override that names no described field, or a field named twice, does not
// compile, so a misspelt name cannot drop a rule unnoticed.

#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "lib/fields/fields.h"

namespace fields {

// What a field adds to its declared name: an empty form key means the name,
// an empty rule text means no validation.
struct FieldOverride {
  std::string_view name;
  std::string_view form_key;
  std::string_view rules;
};

// A record whose field table can be made from its description.
template <class R>
concept DescribedWithOverrides = boost::describe::has_describe_members<R>::value && requires {
  { R::kRecordName } -> std::convertible_to<std::string_view>;
  { std::size(R::kFieldOverrides) } -> std::convertible_to<std::size_t>;
};

namespace detail {

template <class R>
using PublicMembers = boost::describe::describe_members<R, boost::describe::mod_public>;

template <class R>
constexpr bool IsMemberName(std::string_view name) {
  bool found = false;
  boost::mp11::mp_for_each<PublicMembers<R>>([&](auto member) {
    if (std::string_view(member.name) == name) found = true;
  });
  return found;
}

inline constexpr std::size_t kNoBadOverride = static_cast<std::size_t>(-1);

// Whether T is one of the variant V's alternatives as it is. (Convertible
// is not enough: a base class's member pointer converts to R's.)
template <class T, class V>
inline constexpr bool kIsAlternative = false;
template <class T, class... A>
inline constexpr bool kIsAlternative<T, std::variant<A...>> = (std::is_same_v<T, A> || ...);

}  // namespace detail

// The index in R::kFieldOverrides of the first override that names no public
// described field of R, or that names a field an earlier override already named;
// detail::kNoBadOverride when every override is sound.
template <DescribedWithOverrides R>
constexpr std::size_t FirstBadOverride() {
  const auto& overrides = R::kFieldOverrides;
  for (std::size_t i = 0; i < std::size(overrides); ++i) {
    if (!detail::IsMemberName<R>(overrides[i].name)) return i;
    for (std::size_t j = 0; j < i; ++j) {
      if (overrides[j].name == overrides[i].name) return i;
    }
  }
  return detail::kNoBadOverride;
}

// R's field table: every public described member in declared order, under its
// declared name, with the form key and rule text of its override if it has one.
// Members that are not std::int64_t, std::string or bool are Kind::Other.
template <DescribedWithOverrides R>
const Table<R>& DescribedTable() {
  // On failure the compiler shows the index of the offending override.
  static_assert(FirstBadOverride<R>() == detail::kNoBadOverride,
                "a field override names no described field of the record, or names one twice");
  static const Table<R> table = [] {
    Table<R> made{R::kRecordName, {}};
    boost::mp11::mp_for_each<detail::PublicMembers<R>>([&](auto member) {
      Field<R> field{member.name, "", "", std::monostate{}};
      for (const FieldOverride& given : R::kFieldOverrides) {
        if (given.name == field.name) {
          field.form_key = given.form_key;
          field.rules = given.rules;
        }
      }
      using Pointer = std::remove_cv_t<decltype(member.pointer)>;
      if constexpr (detail::kIsAlternative<Pointer, typename Field<R>::Member>) {
        field.member = member.pointer;
      }
      made.fields.push_back(field);
    });
    return made;
  }();
  return table;
}

}  // namespace fields
