#pragma once

// Finding the next byte an escaper has to look at. Most text needs no
// change, so escapers jump from one such byte to the next and append the
// untouched run between them whole. With SSE2 (always there on x86-64)
// sixteen bytes are tested at once; elsewhere, or when forced for tests,
// a table-driven byte loop gives the same answers.

#include <array>
#include <atomic>
#include <cstddef>
#include <string_view>
#include <utility>

#if defined(__SSE2__) && !defined(TMPL_SCALAR_SCAN)
#include <emmintrin.h>
#define TMPL_SIMD_SCAN 1
#else
#define TMPL_SIMD_SCAN 0
#endif

namespace tmpl::scan {

inline constexpr bool kSimd = TMPL_SIMD_SCAN;

// A set of bytes: single bytes and inclusive ranges. Escapers declare one
// constexpr set each and pass it by reference as a template argument, so
// the vector tests unroll into a few instructions.
template <std::size_t Bytes, std::size_t Ranges>
struct ByteSet {
  struct Range {
    unsigned char lo, hi;
  };
  std::array<unsigned char, Bytes> bytes;
  std::array<Range, Ranges> ranges;

  constexpr bool Contains(unsigned char c) const {
    for (unsigned char b : bytes) {
      if (c == b) return true;
    }
    for (const Range& r : ranges) {
      if (c >= r.lo && c <= r.hi) return true;
    }
    return false;
  }
  constexpr std::array<bool, 256> Table() const {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = Contains(static_cast<unsigned char>(c));
    return t;
  }
};

// Whether `set` holds exactly the bytes `table` has a replacement for:
// escapers that keep both check them against each other at compile time.
template <class Table, class Set>
constexpr bool MatchesTable(const Table& table, const Set& set) {
  for (std::size_t c = 0; c < 256; ++c) {
    bool replaced = c < table.size() && !table[c].empty();
    if (replaced != set.Contains(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Tests may force the byte loop, to compare both paths on the same input.
inline std::atomic<bool>& ScalarForcedFlag() {
  static std::atomic<bool> forced{false};
  return forced;
}
inline void ForceScalar(bool on) { ScalarForcedFlag().store(on, std::memory_order_relaxed); }
inline bool ScalarForced() { return ScalarForcedFlag().load(std::memory_order_relaxed); }

namespace detail {

template <const auto& Set>
inline constexpr std::array<bool, 256> kTable = Set.Table();

template <const auto& Set>
std::size_t FindScalar(std::string_view s, std::size_t from) {
  const auto& table = kTable<Set>;
  const char* p = s.data();
  std::size_t n = s.size();
  for (std::size_t i = from; i < n; ++i) {
    if (table[static_cast<unsigned char>(p[i])]) return i;
  }
  return n;
}

#if TMPL_SIMD_SCAN
// The set's tests as vector constants, made once per search and unrolled
// at compile time.
template <const auto& Set, class B, class R>
struct Matcher;

template <const auto& Set, std::size_t... B, std::size_t... R>
struct Matcher<Set, std::index_sequence<B...>, std::index_sequence<R...>> {
  // One spare element each, so that empty lists still make arrays.
  __m128i eq[sizeof...(B) + 1]{_mm_set1_epi8(static_cast<char>(Set.bytes[B]))..., _mm_setzero_si128()};
  __m128i lo[sizeof...(R) + 1]{_mm_set1_epi8(static_cast<char>(Set.ranges[R].lo))..., _mm_setzero_si128()};
  __m128i span[sizeof...(R) + 1]{_mm_set1_epi8(static_cast<char>(Set.ranges[R].hi - Set.ranges[R].lo))...,
                                 _mm_setzero_si128()};

  template <std::size_t I>
  [[gnu::always_inline]] __m128i InRange(__m128i x) const {
    constexpr auto r = Set.ranges[I];
    if constexpr (r.lo == 0x80 && r.hi == 0xFF) {
      return _mm_cmplt_epi8(x, _mm_setzero_si128());  // the sign bit
    } else {
      // Unsigned lo <= x <= hi as (x - lo) <= (hi - lo), with min for <=.
      __m128i d = r.lo == 0 ? x : _mm_sub_epi8(x, lo[I]);
      return _mm_cmpeq_epi8(_mm_min_epu8(d, span[I]), d);
    }
  }

  // One bit per byte of the 16 at p that belongs to Set.
  [[gnu::always_inline]] unsigned Mask(const char* p) const {
    __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, eq[B]))), ...);
    ((hit = _mm_or_si128(hit, InRange<R>(x))), ...);
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
  }
};

template <const auto& Set>
std::size_t FindSimd(std::string_view s, std::size_t from) {
  const char* p = s.data();
  std::size_t n = s.size();
  if (n < 16) return FindScalar<Set>(s, from);
  const Matcher<Set, std::make_index_sequence<Set.bytes.size()>, std::make_index_sequence<Set.ranges.size()>>
      m;
  std::size_t i = from;
  // Two blocks a round while there is room: one branch per 32 bytes.
  for (; i + 32 <= n; i += 32) {
    unsigned bits = m.Mask(p + i) | (m.Mask(p + i + 16) << 16);
    if (bits != 0) return i + static_cast<std::size_t>(__builtin_ctz(bits));
  }
  for (; i + 16 <= n; i += 16) {
    if (unsigned bits = m.Mask(p + i)) return i + static_cast<std::size_t>(__builtin_ctz(bits));
  }
  if (i == n) return n;
  // The last bytes: one more block ending at the end, overlapping bytes
  // already known to be outside the set.
  unsigned bits = m.Mask(p + n - 16) >> (16 - (n - i));
  return bits ? i + static_cast<std::size_t>(__builtin_ctz(bits)) : n;
}
#endif

}  // namespace detail

// Whether c is in Set, by one table look-up: for escapers' own loops over
// a run of bytes that all need work.
template <const auto& Set>
constexpr bool InSet(unsigned char c) {
  return detail::kTable<Set>[c];
}

// The first index at or after `from` whose byte is in Set, or s.size().
template <const auto& Set>
inline std::size_t Find(std::string_view s, std::size_t from) {
#if TMPL_SIMD_SCAN
  if (!ScalarForced()) return detail::FindSimd<Set>(s, from);
#endif
  return detail::FindScalar<Set>(s, from);
}

}  // namespace tmpl::scan
