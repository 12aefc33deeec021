// Each escaper is a pure function: a table of inputs, hostile ones
// included, and the exact output.

#include <gtest/gtest.h>

#include <functional>

#include "lib/tmpl/escape_css.h"
#include "lib/tmpl/escape_html.h"
#include "lib/tmpl/escape_js.h"
#include "lib/tmpl/escape_url.h"

namespace tmpl_test {
namespace {

using Fn = std::function<void(std::string_view, std::string&)>;

// Calls the escapers one at a time, without parsing or running a template. A row names an escaper,
// Lookup turns that name into a function of one common shape, and the parameterized test runs it
// on the input and compares the appended text exactly. JsValue also has a test of its own, because
// it accepts numbers, lists, maps and other kinds that a row's C string cannot express.
struct Case {
  // Must be one of the names Lookup compares against; any other value fails the test before an
  // escaper runs.
  const char* escaper;
  const char* in;
  const char* want;
};

// Brings different signatures to the shape of Fn: functions that already append to a string are
// returned as they are, a flag is fixed by a lambda, and a returned string is appended to the
// output.
Fn Lookup(std::string_view name) {
  using namespace tmpl;
  if (name == "html") return [](std::string_view s, std::string& o) { EscapeHtml(s, false, o); };
  if (name == "html_trusted") return [](std::string_view s, std::string& o) { EscapeHtml(s, true, o); };
  // Trusted text still has its tags escaped here, but existing entities are kept: <b>&amp;</b>
  // gives &lt;b&gt;&amp;&lt;/b&gt;, not &amp;amp;.
  if (name == "rcdata_trusted") return [](std::string_view s, std::string& o) { EscapeRcdata(s, true, o); };
  if (name == "attr") return [](std::string_view s, std::string& o) { EscapeAttr(s, false, o); };
  // Trusted markup loses its tags in an attribute. The > in title="1>2" is inside quotes and does
  // not end the tag, while <3 starts no tag and is kept as &lt;3.
  if (name == "attr_trusted") return [](std::string_view s, std::string& o) { EscapeAttr(s, true, o); };
  // Empty input yields a placeholder word, because with nothing after title= a browser would take
  // the next attribute as the value.
  if (name == "unquoted") return [](std::string_view s, std::string& o) { EscapeAttrUnquoted(s, false, o); };
  if (name == "attr_name") return FilterAttrName;
  if (name == "strip") return [](std::string_view s, std::string& o) { o += StripTags(s); };
  if (name == "unescape") return [](std::string_view s, std::string& o) { o += UnescapeHtml(s); };
  // A colon counts as the end of a scheme only when no slash comes before it, so a/b:c passes.
  if (name == "url_filter") return FilterUrl;
  // Valid escapes stay and a stray percent sign is encoded: %41%zz becomes %41%25zz.
  if (name == "url_normalize") return NormalizeUrl;
  // Also encodes separators such as / ? = and &, so a value cannot start a new parameter.
  if (name == "url_part") return EscapeUrlPart;
  if (name == "srcset") return FilterSrcset;
  if (name == "query") return QueryEscape;
  if (name == "js_string") return EscapeJsString;
  // Empty input becomes (?:) because two adjacent slashes would start a comment instead of a
  // regular expression.
  if (name == "js_regexp") return EscapeJsRegexp;
  if (name == "js_text") return JsEscapeText;
  if (name == "js_value")
    return [](std::string_view s, std::string& o) { JsValue(tmpl::Value(std::string(s)), o); };
  if (name == "css_value") return FilterCssValue;
  // A space ends the escape where the next character could be read as another hex digit: a"b
  // becomes a\22 b, but \2f needs none before the s of style.
  if (name == "css_string") return EscapeCssString;
  if (name == "css_decode") return [](std::string_view s, std::string& o) { o += DecodeCss(s); };
  return nullptr;
}

class EscaperTest : public testing::TestWithParam<Case> {};

TEST_P(EscaperTest, Output) {
  const Case& c = GetParam();
  Fn fn = Lookup(c.escaper);
  // Calling an empty std::function would throw, so the fatal assertion leaves the test first.
  ASSERT_TRUE(fn) << c.escaper;
  // Text already in the output must survive, which proves that escapers append and do not
  // overwrite.
  std::string out = "prefix:";
  fn(c.in, out);
  EXPECT_EQ(out, std::string("prefix:") + c.want) << c.escaper << " of " << c.in;
}

const Case kCases[] = {
    {"html", "", ""},
    {"html", "plain text", "plain text"},
    {"html", "<script>\"'&+", "&lt;script&gt;&#34;&#39;&amp;&#43;"},
    {"html", "ünïcödé", "ünïcödé"},
    {"html_trusted", "<b>&amp;</b>", "<b>&amp;</b>"},
    {"rcdata_trusted", "<b>&amp;</b>", "&lt;b&gt;&amp;&lt;/b&gt;"},
    {"attr", "\" onmouseover=\"x", "&#34; onmouseover=&#34;x"},
    {"attr_trusted", "<b title=\"1>2\">a &amp; b</b>", "a &amp; b"},
    {"attr_trusted", "I <3 Ponies", "I &lt;3 Ponies"},
    {"unquoted", "a b\tc=d`e", "a&#32;b&#9;c&#61;d&#96;e"},
    {"unquoted", "", "blocked"},
    {"attr_name", "Checked", "checked"},
    {"attr_name", "onload", "blocked"},
    {"attr_name", "style", "blocked"},
    {"attr_name", "href", "blocked"},
    {"attr_name", "data-x", "blocked"},
    {"attr_name", "", "blocked"},
    {"strip", "<a href=\"x\">link</a> text<!-- c --><script>s</script>", "link text"},
    {"unescape", "&lt;&amp;&quot;&#39;&#x41;&#66;&bogus;", "<&\"'AB&bogus;"},
    {"url_filter", "http://a/b", "http://a/b"},
    {"url_filter", "HTTPS://a", "HTTPS://a"},
    {"url_filter", "javascript:alert(1)", "#blocked"},
    {"url_filter", "java\tscript:x", "#blocked"},
    {"url_filter", "vbscript:x", "#blocked"},
    {"url_filter", "/a:b", "/a:b"},
    {"url_filter", "a/b:c", "a/b:c"},
    {"url_normalize", "/a b/%41%zz?q=\"x\"#f", "/a%20b/%41%25zz?q=%22x%22#f"},
    {"url_normalize", "(')<>", "%28%27%29%3c%3e"},
    {"url_normalize", "ü", "%c3%bc"},
    {"url_part", "a/b?c=d&e f", "a%2fb%3fc%3dd%26e%20f"},
    {"srcset", "/a.png 1x, /b.png 2x", "/a.png 1x, /b.png 2x"},
    {"srcset", "javascript:x 1x", "#blocked"},
    {"srcset", "/a.png 1x (x)", "#blocked"},
    {"query", "a b&c=d/é", "a+b%26c%3Dd%2F%C3%A9"},
    {"js_string", "'\"\\</script>\n&+`", "\\u0027\\u0022\\\\\\u003c\\/script\\u003e\\n\\u0026\\u002b\\u0060"},
    {"js_string", "\x01\u2028", "\\u0001\\u2028"},
    {"js_regexp", "a.b*c$", "a\\.b\\*c\\$"},
    {"js_regexp", "", "(?:)"},
    {"js_text", "it's \"x\" <a>=", "it\\'s \\\"x\\\" \\u003Ca\\u003E\\u003D"},
    {"js_value", "x", "\"x\""},
    {"js_value", "</script>&", "\"\\u003c/script\\u003e\\u0026\""},
    {"js_value", "a\u2028\u2029\n\"\\", "\"a\\u2028\\u2029\\n\\\"\\\\\""},
    {"js_value", "\xff", "\"\\ufffd\""},
    {"css_value", "red", "red"},
    {"css_value", "10px solid #fff", "10px solid #fff"},
    {"css_value", "expression(alert(1))", "blocked"},
    {"css_value", "EXPRESSION", "blocked"},
    {"css_value", "-moz-binding", "blocked"},
    {"css_value", "a;b", "blocked"},
    {"css_value", "url(x)", "blocked"},
    {"css_value", "<!--", "blocked"},
    {"css_value", "\\3c", "blocked"},
    {"css_string", "a\"b", "a\\22 b"},
    {"css_string", "a\\b", "a\\\\b"},
    {"css_string", "</style>", "\\3c\\2fstyle\\3e "},
    {"css_string", "(a)", "\\28 a\\29 "},
    {"css_decode", "\\41 B\\\"\\", "AB\""},
};

// No name generator is given, since escaper names repeat across rows; tests are numbered by row
// position instead.
INSTANTIATE_TEST_SUITE_P(Cases, EscaperTest, testing::ValuesIn(kCases));

TEST(JsValue, EncodesEveryKind) {
  struct Row {
    tmpl::Value v;
    const char* want;
  };
  // Map keys are expected in sorted order and quoted, even integer ones: the entry 2 becomes
  // {"2":true}.
  const Row rows[] = {
      {tmpl::Value(), " null "},
      {tmpl::Value(42), " 42 "},
      {tmpl::Value(-1.5), " -1.5 "},
      {tmpl::Value(true), " true "},
      {tmpl::Value(tmpl::List{1, "a", tmpl::List{}}), "[1,\"a\",[]]"},
      {tmpl::Value(tmpl::Map{{"b", 1}, {"a", "<"}}), "{\"a\":\"\\u003c\",\"b\":1}"},
      {tmpl::Value(std::map<std::int64_t, bool>{{2, true}}), "{\"2\":true}"},
      {tmpl::Value(tmpl::Time{2024, 1, 2, 3, 4, 5}), "\"2024-01-02 03:04:05\""},
      {tmpl::Value::TrustedHtml("<b>"), "\"\\u003cb\\u003e\""},
  };
  for (const Row& r : rows) {
    // A new string for each row, because JsValue appends.
    std::string out;
    tmpl::JsValue(r.v, out);
    EXPECT_EQ(out, r.want);
  }
}

}  // namespace
}  // namespace tmpl_test
