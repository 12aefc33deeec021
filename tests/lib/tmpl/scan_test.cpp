// The escapers skip untouched runs sixteen bytes at a time where SSE2 is
// there; the byte loop must give the same output for every input.

#include "lib/tmpl/scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lib/tmpl/escape_css.h"
#include "lib/tmpl/escape_html.h"
#include "lib/tmpl/escape_js.h"
#include "lib/tmpl/escape_url.h"

namespace tmpl_test {
namespace {

// Pieces random inputs are made of: every ASCII byte the escapers treat
// specially, plain text, valid UTF-8 (Cyrillic, U+2028, U+FFFD, 4-byte)
// and invalid UTF-8 (stray continuation, truncated, overlong, surrogate).
const std::vector<std::string> kPieces = {"\"",
                                          "'",
                                          "&",
                                          "<",
                                          ">",
                                          "+",
                                          "=",
                                          "`",
                                          " ",
                                          "\t",
                                          "\n",
                                          "\v",
                                          "\f",
                                          "\r",
                                          std::string(1, '\0'),
                                          "%",
                                          "%4",
                                          "%41",
                                          "%zz",
                                          "\\",
                                          "/",
                                          "(",
                                          ")",
                                          "{",
                                          "}",
                                          "|",
                                          "^",
                                          "$",
                                          "*",
                                          "-",
                                          ".",
                                          "?",
                                          "[",
                                          "]",
                                          ":",
                                          ";",
                                          "@",
                                          "#",
                                          "~",
                                          "_",
                                          "\x7f",
                                          "\x01",
                                          "\x1f",
                                          "a",
                                          "Z",
                                          "09",
                                          "plain text ",
                                          "Привет, мир",
                                          "ё",
                                          "\xE2\x80\xA8",
                                          "\xE2\x80\xA9",
                                          "\xE2\x80",
                                          "\xEF\xBF\xBD",
                                          "\xF0\x9F\x98\x80",
                                          "\x80",
                                          "\xBF",
                                          "\xC0\x80",
                                          "\xED\xA0\x80",
                                          "\xC2\x85",
                                          "\xFF",
                                          "\xE2"};

// Pieces and raw bytes are appended until the text is at least `length` long, then the surplus is
// cut off, so the result has exactly `length` bytes. For length 0 the loop does not run and the
// text is empty. The generator is passed by reference and moves on with each draw, so repeated
// calls with one length give different texts.
std::string RandomInput(std::mt19937& rng, std::size_t length) {
  std::string s;
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  // The byte is drawn as an int because the standard does not allow character types in
  // uniform_int_distribution. A coin of 0 to 3 that must come up 0 makes about one addition in
  // four a raw byte and the rest whole pieces.
  std::uniform_int_distribution<int> byte(0, 255), coin(0, 3);
  while (s.size() < length) {
    if (coin(rng) == 0) {
      s += static_cast<char>(byte(rng));
    } else {
      s += kPieces[piece(rng)];
    }
  }
  s.resize(length);  // may cut a sequence short, which is one more invalid case
  return s;
}

// One signature for all escapers, text in and output string by reference, lets the test loop treat
// them alike. The name appears in the failure message.
struct Named {
  const char* name;
  std::function<void(std::string_view, std::string&)> fn;
};

// The list is built on the first call and shared by reference afterwards. Functions whose
// signature already fits go in directly; the lambdas fix a bool argument, or wrap the text in a
// Value for JsValue. An escaper missing from this list is not compared at all.
const std::vector<Named>& Escapers() {
  using namespace tmpl;
  static const std::vector<Named> all = {
      {"html", [](std::string_view s, std::string& o) { EscapeHtml(s, false, o); }},
      {"rcdata_trusted", [](std::string_view s, std::string& o) { EscapeRcdata(s, true, o); }},
      {"attr", [](std::string_view s, std::string& o) { EscapeAttr(s, false, o); }},
      {"attr_trusted", [](std::string_view s, std::string& o) { EscapeAttr(s, true, o); }},
      {"unquoted", [](std::string_view s, std::string& o) { EscapeAttrUnquoted(s, false, o); }},
      {"unquoted_trusted", [](std::string_view s, std::string& o) { EscapeAttrUnquoted(s, true, o); }},
      {"url_normalize", NormalizeUrl},
      {"url_part", EscapeUrlPart},
      {"query", QueryEscape},
      {"srcset", FilterSrcset},
      {"js_string", EscapeJsString},
      {"js_regexp", EscapeJsRegexp},
      {"js_text", JsEscapeText},
      {"js_value", [](std::string_view s, std::string& o) { JsValue(tmpl::Value(std::string(s)), o); }},
      {"css_string", EscapeCssString},
  };
  return all;
}

// Switches the scanner to its byte loop for the length of a scope. The destructor sets the switch
// to false rather than to what it was before, so these guards must not be nested: the end of an
// inner one would also end the effect of the outer one. Leaving the scope early, by a return or an
// exception, still resets it.
class ScalarForced {
 public:
  explicit ScalarForced(bool on) { tmpl::scan::ForceScalar(on); }
  ~ScalarForced() { tmpl::scan::ForceScalar(false); }
};

// The same input goes through an escaper twice, once on the normal path and once with the byte
// loop forced, and the two outputs must match. No expected text is written down, so a mistake that
// both paths share would not show here.
TEST(Scan, VectorAndByteLoopAgreeOnRandomInput) {
  // Without the vector path both runs would take the byte loop and agree trivially, so the test
  // reports itself skipped instead of passed.
  if (!tmpl::scan::kSimd) GTEST_SKIP() << "built without the vector path";
  // A fixed seed makes a failure repeatable with the same standard library. The engine's numbers
  // are set by the standard, but how the distributions use them is not, so another library may
  // produce other inputs.
  std::mt19937 rng(20240517);
  // Lengths 0 to 200 cover texts shorter than one sixteen-byte block, exact multiples of it, and
  // tails of 1 to 15 bytes after the last full block. With 20 rounds for each length that makes
  // 201 * 20 = 4020 inputs.
  for (std::size_t length = 0; length <= 200; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::string in = RandomInput(rng, length);
      for (const Named& e : Escapers()) {
        // Both outputs start with the same text, so a path that treats what is already in the
        // output differently also shows up as a mismatch.
        std::string fast = "prefix:", slow = "prefix:";
        e.fn(in, fast);
        {
          // The guard lives only in this inner block, so the switch is off again before the next
          // escaper makes its fast run.
          ScalarForced forced(true);
          e.fn(in, slow);
        }
        // ASSERT ends the test at the first mismatch. PrintToString shows control and invalid
        // bytes as escapes, so the input can be copied from the message.
        ASSERT_EQ(fast, slow) << e.name << " of " << testing::PrintToString(in);
      }
    }
  }
}

// Every starting point, with the one hit at every place, across blocks.
constexpr tmpl::scan::ByteSet<2, 2> kTestSet{{'<', '&'}, {{{0x00, 0x08}, {0x80, 0xFF}}}};

// Find must return the index of the first byte of the set at or after `from`, or the text's length
// when there is none.
TEST(Scan, FindsTheFirstByteOfTheSetFromEveryStart) {
  // The lengths sit on and next to multiples of sixteen, where the scanner passes from whole
  // blocks to the remaining bytes.
  for (std::size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 47, 100}) {
    // The hits are the two single characters of the set and both ends of its two ranges. The high
    // ones would be missed by a signed comparison that takes 0x80 for a negative number.
    for (char hit : {'<', '&', '\0', '\x08', '\x80', '\xFF'}) {
      // `at` equal to `length` is the case with no hit, since the byte is then not placed.
      for (std::size_t at = 0; at <= length; ++at) {
        std::string s(length, 'x');
        // A tab is 0x09, one past the end of the range 0x00 to 0x08. The min keeps the replacement
        // as long as what it replaces, so texts of 0 or 1 bytes do not grow.
        s.replace(0, std::min<std::size_t>(length, 3), std::min<std::size_t>(length, 3),
                  '\t');  // near misses
        if (at < length) s[at] = hit;
        for (std::size_t from = 0; from <= length; ++from) {
          // With length 17 and the hit at 5, starting from 5 gives 5, while starting from 6 gives
          // 17 because the hit is already behind.
          std::size_t want = at >= from && at < length ? at : length;
          EXPECT_EQ(tmpl::scan::Find<kTestSet>(s, from), want) << length << " " << at << " " << from;
          // Declared after the first check, so that one runs on the normal path and only the next
          // is forced to the byte loop. The guard ends with the loop round.
          ScalarForced forced(true);
          EXPECT_EQ(tmpl::scan::Find<kTestSet>(s, from), want) << "byte loop " << length << " " << at;
        }
      }
    }
  }
}

}  // namespace
}  // namespace tmpl_test
