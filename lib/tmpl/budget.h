#pragma once

// The bytes of text one run may still make. Whatever makes text takes its
// size from here: before making it wherever the size is known ahead (a
// text node, printf's padding, a copied argument), right after it where
// only the maker learns it (an escaper, which at most multiplies a text
// that already exists by a small factor). One count for the output and for
// the texts functions build on the way bounds both the memory a run holds
// and the work it does, however the template loops, nests or pads.

#include <cstddef>
#include <limits>

namespace tmpl {

class Budget {
 public:
  static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

  explicit Budget(std::size_t bytes = kUnlimited) : left_(bytes) {}

  // True when n more bytes may be made; once one request is refused the
  // budget stays spent, so that whoever reports the failure can tell it
  // from others.
  bool Fits(std::size_t n) {
    if (n <= left_) return true;
    spent_ = true;
    return false;
  }
  // Fits(n), and counts the n bytes as made.
  bool Take(std::size_t n) {
    if (!Fits(n)) return false;
    left_ -= n;
    return true;
  }
  std::size_t left() const { return left_; }
  bool spent() const { return spent_; }

 private:
  std::size_t left_;
  bool spent_ = false;
};

}  // namespace tmpl
