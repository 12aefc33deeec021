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
// One bit per byte of the 16 at p that belongs to Set.
template <const auto& Set>
inline unsigned Mask16(const char* p) {
  __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i hit = _mm_setzero_si128();
  for (unsigned char b : Set.bytes) {
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(b))));
  }
  for (const auto& r : Set.ranges) {
    if (r.lo == 0x80 && r.hi == 0xFF) {
      hit = _mm_or_si128(hit, _mm_cmplt_epi8(x, _mm_setzero_si128()));  // the sign bit
      continue;
    }
    // Unsigned lo <= x <= hi as (x - lo) <= (hi - lo), with min for <=.
    __m128i d = r.lo == 0 ? x : _mm_sub_epi8(x, _mm_set1_epi8(static_cast<char>(r.lo)));
    __m128i span = _mm_set1_epi8(static_cast<char>(r.hi - r.lo));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi8(_mm_min_epu8(d, span), d));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(hit));
}

template <const auto& Set>
std::size_t FindSimd(std::string_view s, std::size_t from) {
  const char* p = s.data();
  std::size_t n = s.size();
  if (n < 16) return FindScalar<Set>(s, from);
  std::size_t i = from;
  for (; i + 16 <= n; i += 16) {
    if (unsigned m = Mask16<Set>(p + i)) return i + static_cast<std::size_t>(__builtin_ctz(m));
  }
  if (i == n) return n;
  // The last bytes: one more block ending at the end, overlapping bytes
  // already known to be outside the set.
  unsigned m = Mask16<Set>(p + n - 16) >> (16 - (n - i));
  return m ? i + static_cast<std::size_t>(__builtin_ctz(m)) : n;
}
#endif

}  // namespace detail

// The first index at or after `from` whose byte is in Set, or s.size().
template <const auto& Set>
inline std::size_t Find(std::string_view s, std::size_t from) {
#if TMPL_SIMD_SCAN
  if (!ScalarForced()) return detail::FindSimd<Set>(s, from);
#endif
  return detail::FindScalar<Set>(s, from);
}

}  // namespace tmpl::scan
