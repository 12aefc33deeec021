/*
 * Wraps C++ objects as Values, choosing the representation from the static type at compile time.
 * Each Reflect specialisation supplies a TypeInfo whose function pointers take the object's
 * address as const void* and cast it back, so a TypeInfo must only be used with an object of its
 * own type. Those functions call Value::Ref on an element, key or field when asked for it, so
 * nested data is wrapped one level at a time. The Value constructor takes ownership of a copied or
 * moved object, while Ref leaves text and composites where they are, so the source must outlive
 * the result.
 */
#pragma once

// How plain C++ values become template values: one static TypeInfo per
// composite type (std::vector, std::map with text or integer keys, and
// structs described with BOOST_DESCRIBE_STRUCT), and the Value constructors
// built on them. Included by value.h; not meant to be included alone.

#include <array>
#include <boost/describe/members.hpp>
#include <boost/describe/modifiers.hpp>
#include <boost/mp11/algorithm.hpp>
#include <concepts>
#include <string_view>
#include <utility>

namespace tmpl::detail {

// The name of T as the compiler spells it ("dto::TagDTO"), for error texts.
template <class T>
constexpr std::string_view TypeName() {
  // GCC writes "[with T = dto::TagDTO; ...]" and Clang "[T = dto::TagDTO]", so the name ends at
  // the first ';' or ']' after "T = ".
  std::string_view p = __PRETTY_FUNCTION__;
  std::size_t start = p.find("T = ");
  if (start == std::string_view::npos) return "record";
  start += 4;
  std::size_t end = p.find_first_of(";]", start);
  return p.substr(start, end - start);
}

// The value a lookup of a missing map key gives: the element type's zero.
template <class E>
Value ZeroOf() {
  // bool is tested first because it also counts as integral. Element types with no branch here,
  // such as lists, records and optionals, give the default Value, the same one that nullptr makes.
  if constexpr (std::is_same_v<E, bool>) {
    return Value::MakeBool(false);
  } else if constexpr (std::is_integral_v<E> || std::is_enum_v<E>) {
    return Value::MakeInt(0);
  } else if constexpr (std::is_floating_point_v<E>) {
    return Value::MakeFloat(0);
  } else if constexpr (TextLike<E>) {
    return Value::TextRef({});
  } else {
    return Value();
  }
}

template <class E, class A>
struct Reflect<std::vector<E, A>> {
  using V = std::vector<E, A>;
  static const TypeInfo& Info() {
    // Lambdas without captures convert to plain function pointers. Nothing checks i in `at`, so
    // callers must keep it below size().
    static const TypeInfo info{
        .kind = Kind::List,
        .name = "list",
        .size = [](const void* o) { return static_cast<const V*>(o)->size(); },
        .at = [](const void* o, std::size_t i) -> Value {
          return Value::Ref((*static_cast<const V*>(o))[i]);
        },
    };
    return info;
  }
};

template <class Key, class E, class C, class A>
requires(std::is_same_v<Key, std::string> ||
         (std::is_integral_v<Key> && !std::is_same_v<Key, bool>)) struct Reflect<std::map<Key, E, C, A>> {
  using M = std::map<Key, E, C, A>;
  static constexpr bool kText = std::is_same_v<Key, std::string>;

  // Visits entries in the map's own order and stops as soon as the visitor returns false, passing
  // that false on. An empty map gives true.
  static bool Each(const void* o, void* context, TypeInfo::Visit visit) {
    for (const auto& [key, element] : *static_cast<const M*>(o)) {
      if (!visit(context, Value::Ref(key), Value::Ref(element))) return false;
    }
    return true;
  }
  static typename M::const_iterator Locate(const M& m, std::string_view key) {
    if constexpr (requires { typename C::is_transparent; }) {
      // A transparent comparator compares the string_view directly, so no temporary string is
      // built.
      return m.find(key);
    } else {
      // Without a transparent comparator a lookup needs a std::string; keep
      // it within the small-string buffer, or scan small maps in order.
      if (key.size() > 15 && m.size() <= 64) {
        for (auto it = m.begin(); it != m.end(); ++it) {
          if (it->first == key) return it;
          if (std::string_view(it->first) > key) break;
        }
        return m.end();
      }
      // Reached by keys of up to 15 bytes, and by longer ones once the map has more than 64
      // entries: a 20-byte key looked up among 65 entries pays for one temporary string.
      return m.find(std::string(key));
    }
  }
  template <class K>
  static Value Find(const void* o, K key, bool* found) {
    const M& m = *static_cast<const M*>(o);
    typename M::const_iterator it;
    if constexpr (kText) {
      it = Locate(m, key);
    } else {
      // Without this check the cast below could wrap onto a different key: with std::uint8_t keys,
      // 300 would become 44 and find that entry. A key that does not fit is reported as missing
      // instead.
      if (!std::in_range<Key>(key)) {
        *found = false;
        return ZeroOf<E>();
      }
      it = m.find(static_cast<Key>(key));
    }
    *found = it != m.end();
    // `found` tells a stored zero from a missing key, since both can give the same Value.
    return *found ? Value::Ref(it->second) : ZeroOf<E>();
  }

  static const TypeInfo& Info() {
    static const TypeInfo info = [] {
      TypeInfo t{.kind = kText ? Kind::Map : Kind::IntMap, .name = "map"};
      t.size = [](const void* o) { return static_cast<const M*>(o)->size(); };
      t.each = &Each;
      // Only the lookup that matches the key type is assigned, so users must go by the kind: Map
      // has `find`, IntMap has `find_int`.
      if constexpr (kText) {
        t.find = &Find<std::string_view>;
      } else {
        t.find_int = &Find<std::int64_t>;
      }
      return t;
    }();
    return info;
  }
};

template <class T>
concept Described = boost::describe::has_describe_members<T>::value;

// Html holds markup, so its fields must not take the plain text path below.
static_assert(!TextLike<Html>);

template <class T>
requires Described<T>
struct Reflect<T> {
  using Members =
      boost::describe::describe_members<T, boost::describe::mod_public | boost::describe::mod_inherited>;
  static constexpr std::size_t kCount = boost::mp11::mp_size<Members>::value;

  static const TypeInfo& Info() {
    // Static because info below keeps a bare pointer to this array, which therefore has to be
    // built first and live as long as info.
    static const std::array<FieldInfo, kCount> fields = [] {
      std::array<FieldInfo, kCount> a{};
      std::size_t i = 0;
      boost::mp11::mp_for_each<Members>([&](auto d) {
        using D = decltype(d);
        using M = std::remove_cvref_t<decltype(std::declval<const T&>().*D::pointer)>;
        // D::pointer is a compile-time constant, so the lambda captures nothing and fits a plain
        // function pointer.
        a[i] = FieldInfo{D::name, [](const void* o) -> Value {
                           return Value::Ref(static_cast<const T*>(o)->*D::pointer);
                         }};
        // Text fields also get a direct accessor, which reads the characters without building a
        // Value.
        if constexpr (TextLike<M>) {
          a[i].text = [](const void* o) { return std::string_view(static_cast<const T*>(o)->*D::pointer); };
        }
        ++i;
      });
      return a;
    }();
    static const TypeInfo info{
        .kind = Kind::Record, .name = TypeName<T>(), .fields = fields.data(), .field_count = kCount};
    return info;
  }
};

// Owned containers of values are released without recursion.
template <class C>
std::shared_ptr<const C> OwnDeep(C&& c) {
  // The object is created non-const, which is what makes the const_cast in the deleter legal.
  return std::shared_ptr<const C>(new C(std::move(c)), [](const C* p) {
    ReleaseDeep(const_cast<C*>(p), [](void* q) { delete static_cast<C*>(q); });
  });
}

}  // namespace tmpl::detail

namespace tmpl {

// Rvalues are moved in and lvalues copied. std::string comes before the general text branch so
// that an rvalue string hands over its buffer. nullptr assigns nothing and leaves the default
// Value.
template <class T>
requires detail::Storable<std::remove_cvref_t<T>> Value::Value(T&& v) {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, bool>) {
    *this = MakeBool(v);
  } else if constexpr (std::is_integral_v<D> || std::is_enum_v<D>) {
    *this = MakeInt(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_floating_point_v<D>) {
    *this = MakeFloat(static_cast<double>(v));
  } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
  } else if constexpr (std::is_same_v<D, std::string>) {
    *this = OwnText(std::forward<T>(v));
  } else if constexpr (detail::TextLike<D>) {
    *this = OwnText(std::string(std::string_view(v)));
  } else if constexpr (std::is_same_v<D, Html>) {
    *this = OwnText(std::forward<T>(v).text, Kind::Html);
  } else if constexpr (std::is_same_v<D, Time>) {
    *this = MakeTime(v);
  } else if constexpr (detail::IsOptional<D>::value) {
    // An empty optional stays nil; a full one is unwrapped by constructing from its content, one
    // level per call.
    if (v) *this = Value(*std::forward<T>(v));
  } else if constexpr (std::is_same_v<D, List> || std::is_same_v<D, Map>) {
    auto owned = detail::OwnDeep(D(std::forward<T>(v)));
    // Taken before the call because argument evaluation order is not fixed: owned.get() written
    // there could run after the move and yield null.
    const D* p = owned.get();
    *this = CompositeRef(p, detail::Reflect<D>::Info(), std::move(owned));
  } else {
    auto owned = std::make_shared<const D>(std::forward<T>(v));
    const D* p = owned.get();
    *this = CompositeRef(p, detail::Reflect<D>::Info(), std::move(owned));
  }
}

// Numbers and bools are copied into the result, but text, Html and composites still refer to v, so
// do not keep the Value of a temporary.
template <class T>
Value Value::Ref(const T& v) {
  if constexpr (std::is_same_v<T, Value>) {
    return v.Borrowed();
  } else if constexpr (std::is_same_v<T, bool>) {
    return MakeBool(v);
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return MakeInt(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    return MakeFloat(static_cast<double>(v));
  } else if constexpr (detail::TextLike<T>) {
    return TextRef(std::string_view(v));
  } else if constexpr (std::is_same_v<T, Html>) {
    return TextRef(v.text, Kind::Html);
  } else if constexpr (std::is_same_v<T, Time>) {
    return MakeTime(v);
  } else if constexpr (detail::IsOptional<T>::value) {
    // Refers to the object inside the optional, so resetting the optional invalidates a text or
    // composite result.
    return v ? Ref(*v) : Value();
  } else if constexpr (detail::Composite<T>) {
    return CompositeRef(&v, detail::Reflect<T>::Info());
  } else {
    // The condition is always false in this branch; it depends on T so that it fires only when Ref
    // is instantiated for an unsupported type.
    static_assert(detail::Composite<T>, "tmpl::Value cannot refer to this type");
  }
}

}  // namespace tmpl
