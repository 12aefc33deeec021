#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <set>

namespace benchdata {

// splitmix64: tiny, well mixed, and its sequence is fixed by its few lines,
// so generated data is the same bytes on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A whole number in [lo, hi]; the tiny modulo bias does not matter here.
  int Between(int lo, int hi) {
    return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  // A number in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }
  template <typename T, std::size_t N>
  const T& Pick(const std::array<T, N>& from) {
    return from[Next() % N];
  }
  // k distinct numbers of [0, n).
  std::set<int> Distinct(int n, int k) {
    std::set<int> out;
    while (static_cast<int>(out.size()) < k) out.insert(Between(0, n - 1));
    return out;
  }

 private:
  std::uint64_t state_;
};

}  // namespace benchdata
