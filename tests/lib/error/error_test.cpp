/*
 * Checks how errors compare and how the ERROR_TRY macros hand a failure to the caller. Plain
 * errors are equal by text and status, distinguished ones by identity, which only their copies
 * share. Half(), Quarter() and CheckEven() are small chains that fail on odd numbers, so the error
 * text tells which step failed.
 */
#include "lib/error/error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const error::Error kGone = error::Error::Distinguished("gone");

TEST(Error, Equality) {
  const error::Error plain("boom");
  const error::Error gone_copy = kGone;
  struct {
    const char* name;
    error::Error a, b;
    bool equal;
  } cases[] = {
      {"a plain error equals itself", plain, plain, true},
      {"plain errors with the same text", error::Error("boom"), error::Error("boom"), true},
      {"plain errors with other texts", error::Error("boom"), error::Error("bang"), false},
      {"same text, one with a status", error::Error::Http(404, "boom"), error::Error("boom"), false},
      {"same text and status", error::Error::Http(404, "boom"), error::Error::Http(404, "boom"), true},
      {"same text, other status", error::Error::Http(404, "boom"), error::Error::Http(500, "boom"), false},
      {"a distinguished error and its copy", kGone, gone_copy, true},
      {"a plain error with a distinguished error's text", error::Error("gone"), kGone, false},
      {"two distinguished errors with one text", kGone, error::Error::Distinguished("gone"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.name;
    // Equality must not depend on which side the distinguished error or the status stands.
    EXPECT_EQ(c.b == c.a, c.equal) << c.name << " (swapped)";
  }
  EXPECT_TRUE(gone_copy.Is(kGone));
  EXPECT_FALSE(plain.Is(plain)) << "Is() is identity only";
}

error::Expected<int> Half(int n) {
  if (n % 2 != 0) return error::Fail("odd: " + std::to_string(n));
  return n / 2;
}

error::Expected<int> Quarter(int n) {
  // Returns from Quarter() with Half()'s error if n is odd; otherwise `half` holds the value for
  // the next step.
  ERROR_TRY_ASSIGN(int half, Half(n));
  ERROR_TRY_ASSIGN(const int quarter, Half(half));
  return quarter;
}

// `checked` goes up only when the macro lets control pass, which makes an early return visible to
// the test.
error::Expected<void> CheckEven(int n, int& checked) {
  ERROR_TRY(Half(n));
  ++checked;
  return {};
}

TEST(Error, TryPropagatesTheFirstFailure) {
  ASSERT_TRUE(Quarter(8));
  EXPECT_EQ(*Quarter(8), 2);
  ASSERT_FALSE(Quarter(6));
  // 6 halves to 3 and the second step fails on 3; 5 below already fails in the first step.
  EXPECT_EQ(Quarter(6).error().Text(), "odd: 3");
  ASSERT_FALSE(Quarter(5));
  EXPECT_EQ(Quarter(5).error().Text(), "odd: 5");

  int checked = 0;
  EXPECT_TRUE(CheckEven(4, checked));
  EXPECT_FALSE(CheckEven(3, checked));
  EXPECT_EQ(checked, 1) << "the code after a failed ERROR_TRY must not run";
}

}  // namespace
