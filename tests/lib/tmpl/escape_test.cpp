// Contextual escaping end to end: real injection vectors in each context,
// and the templates the escaper must refuse.

#include <gtest/gtest.h>

#include "tests/lib/tmpl/fixture.h"

namespace tmpl_test {
namespace {

// Renders whole templates and compares the result with the output, or the refusal, that the
// context around each action calls for. A table row supplies source, data and expectation. The
// parameterized test passes the first two to Render, which parses, escapes and executes them in a
// new template set, then checks the returned text against the third. Failures come back from
// Render as text too, so one string comparison covers both outcomes. Separate tests after the
// table handle lists, maps and nulls, which a row cannot hold because its data is a C string.
struct Case {
  const char* name;
  // The quotes, tags and slashes around the action matter as much as the action itself, since they
  // set the context that the value is escaped for.
  const char* source;
  // The value reaches the template as text even when it looks like a number, so
  // division_after_value gets 7 and expects the quoted "7"/2 in the script. Rows without an action
  // leave it empty.
  const char* data;  // the value of "."
  // Without the prefix this is the complete output, down to the spaces left where comments were
  // stripped.
  const char* want;  // output, or "ERROR: " and part of the error
};

class EscapeTest : public testing::TestWithParam<Case> {};

TEST_P(EscapeTest, Escapes) {
  const Case& c = GetParam();
  std::string got = Render(c.source, tmpl::Value(c.data));
  std::string want = c.want;
  // The prefix selects the kind of check, so a row cannot ask for an exact match on output that
  // itself begins with "ERROR: ".
  if (want.starts_with("ERROR: ")) {
    // The prefix is 7 characters long, so substr(7) leaves just the message part. Searching for it
    // lets a row omit the template name and line that come before the message.
    EXPECT_NE(got.find(want.substr(7)), std::string::npos) << got;
  } else {
    EXPECT_EQ(got, want);
  }
}

// The same value can need different treatment by position: javascript:x becomes #blocked at the
// start of href but stays after /tag/, where it can no longer be a scheme. Nested contexts apply
// their escapers from the inside out. In srcdoc, < first becomes &lt; for the inner document and
// then &amp;lt; for the attribute; in onclick, the value becomes a quoted JS string whose quotes
// then turn into &#34;. A new row needs a name that no other row here uses, made of letters,
// digits and underscores, because it becomes part of a test name.
const Case kCases[] = {
    // HTML text and RCDATA
    {"script_in_text", "<p>{{.}}</p>", "<script>alert(1)</script>",
     "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
    {"quotes_and_amp_in_text", "{{.}}", "a&b\"c'd+", "a&amp;b&#34;c&#39;d&#43;"},
    {"title_close", "<title>{{.}}</title>", "</title><script>x</script>",
     "<title>&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;</title>"},
    {"textarea_close", "<textarea>{{.}}</textarea>", "</textarea><b>",
     "<textarea>&lt;/textarea&gt;&lt;b&gt;</textarea>"},
    {"stray_lt_in_template_text", "a < b {{.}}", "c", "a &lt; b c"},
    {"html_comment_stripped", "a<!-- secret {{.}} -->b", "x", "ab"},
    {"doctype_kept", "<!DOCTYPE html><p>{{.}}</p>", "x", "<!DOCTYPE html><p>x</p>"},
    {"html_func_once", "<p>{{. | html}}</p>", "<b>", "<p>&lt;b&gt;</p>"},
    // attributes
    {"double_quoted_breakout", "<a title=\"{{.}}\">", "\" onmouseover=\"alert(1)",
     "<a title=\"&#34; onmouseover=&#34;alert(1)\">"},
    {"single_quoted_breakout", "<a title='{{.}}'>", "' onmouseover='alert(1)",
     "<a title='&#39; onmouseover=&#39;alert(1)'>"},
    {"unquoted_breakout", "<a title={{.}}>", "x onmouseover=alert(1)",
     "<a title=x&#32;onmouseover&#61;alert(1)>"},
    {"unquoted_empty_blocked", "<a title={{.}} href=\"/\">", "", "<a title=blocked href=\"/\">"},
    {"dynamic_attr_name_event", "<input {{.}}>", "onclick=alert(1)", "<input blocked>"},
    {"dynamic_attr_name_plain", "<input {{.}}>", "checked", "<input checked>"},
    {"dynamic_attr_name_url", "<a {{.}}=\"/x\">", "href", "<a blocked=\"/x\">"},
    {"srcdoc_double_escaped", "<iframe srcdoc=\"{{.}}\"></iframe>", "<script>x</script>",
     "<iframe srcdoc=\"&amp;lt;script&amp;gt;x&amp;lt;/script&amp;gt;\"></iframe>"},
    // URLs
    {"javascript_url", "<a href=\"{{.}}\">x</a>", "javascript:alert(1)", "<a href=\"#blocked\">x</a>"},
    {"mixed_case_scheme", "<a href=\"{{.}}\">", "JaVaScRiPt:alert(1)", "<a href=\"#blocked\">"},
    {"data_url", "<img src=\"{{.}}\">", "data:text/html;base64,PHNjcmlwdD4=", "<img src=\"#blocked\">"},
    {"spaced_scheme", "<a href=\"{{.}}\">", " javascript:alert(1)", "<a href=\"#blocked\">"},
    {"unquoted_url", "<a href={{.}}>", "javascript:alert(1)", "<a href=#blocked>"},
    {"http_url_normalized", "<a href=\"{{.}}\">", "http://x.org/a b?q=<c>&d",
     "<a href=\"http://x.org/a%20b?q=%3cc%3e&amp;d\">"},
    {"mailto_kept", "<a href=\"{{.}}\">", "mailto:a@b.org", "<a href=\"mailto:a@b.org\">"},
    {"relative_with_colon", "<a href=\"{{.}}\">", "/tag/a:b", "<a href=\"/tag/a:b\">"},
    {"path_part_not_filtered", "<a href=\"/tag/{{.}}\">", "javascript:x", "<a href=\"/tag/javascript:x\">"},
    {"query_part_escaped", "<a href=\"/search?q={{.}}\">", "a&b c=d", "<a href=\"/search?q=a%26b%20c%3dd\">"},
    {"urlquery_not_twice", "<a href=\"/s?q={{. | urlquery}}\">", "a b", "<a href=\"/s?q=a%20b\">"},
    {"data_href_heuristic", "<div data-href=\"{{.}}\">", "javascript:x", "<div data-href=\"#blocked\">"},
    {"formaction", "<button formaction=\"{{.}}\">", "javascript:x", "<button formaction=\"#blocked\">"},
    {"poster_and_cite", "<video poster=\"{{.}}\"></video><q cite=\"{{.}}\"></q>", "vbscript:x",
     "<video poster=\"#blocked\"></video><q cite=\"#blocked\"></q>"},
    {"srcset", "<img srcset=\"{{.}}\">", "javascript:x 1x, /a.png 2x",
     "<img srcset=\"#blocked, /a.png 2x\">"},
    {"css_url_blocked", "<div style=\"background: url({{.}})\">", "javascript:alert(1)",
     "<div style=\"background: url(#blocked)\">"},
    {"css_url_normalized", "<div style=\"background: url('{{.}}')\">", "/a b.png",
     "<div style=\"background: url('/a%20b.png')\">"},
    // scripts
    {"script_value_is_string", "<script>var x = {{.}};</script>", "</script><script>alert(1)</script>",
     "<script>var x = \"\\u003c/script\\u003e\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\";</script>"},
    {"script_string", "<script>var s = \"{{.}}\";</script>", "\"; alert(1); \"",
     "<script>var s = \"\\u0022; alert(1); \\u0022\";</script>"},
    {"script_string_close_tag", "<script>var s = '{{.}}';</script>", "</script>",
     "<script>var s = '\\u003c\\/script\\u003e';</script>"},
    {"script_line_separators", "<script>var s = \"{{.}}\";</script>", "a\u2028b\u2029c",
     "<script>var s = \"a\\u2028b\\u2029c\";</script>"},
    {"onclick_value", "<button onclick=\"f({{.}})\">", "'); alert(1); ('",
     "<button onclick=\"f(&#34;&#39;); alert(1); (&#39;&#34;)\">"},
    {"onclick_entity_string", "<a onclick=\"f(&quot;{{.}}&quot;)\">", "\"x",
     "<a onclick=\"f(&quot;\\u0022x&quot;)\">"},
    {"regexp", "<script>var r = /{{.}}/;</script>", "a.b(", "<script>var r = /a\\.b\\(/;</script>"},
    {"script_comments_stripped", "<script>/* c */var x = 1; // d\n</script>", "",
     "<script> var x = 1; \n</script>"},
    {"script_tag_in_literal_rewritten", "<script>var s = \"<!-- </script\";</script>", "",
     "<script>var s = \"\\x3C!-- \\x3C/script\";</script>"},
    {"non_js_script_type", "<script type=\"text/template\">{{.}}</script>", "<b>",
     "<script type=\"text/template\">&lt;b&gt;</script>"},
    {"division_after_value", "<script>var x = {{.}}/2;</script>", "7", "<script>var x = \"7\"/2;</script>"},
    // styles
    {"css_expression", "<p style=\"width: {{.}}\">", "expression(alert(1))", "<p style=\"width: blocked\">"},
    {"css_plain_value", "<p style=\"color: {{.}}\">", "red", "<p style=\"color: red\">"},
    {"css_breakout", "<style>p { color: {{.}} }</style>", "red;}body{background:url(javascript:x)",
     "<style>p { color: blocked }</style>"},
    {"css_escaped_expression", "<p style=\"width: {{.}}\">", "expr\\65ssion(x)",
     "<p style=\"width: blocked\">"},
    {"css_string", "<style>p { font-family: \"{{.}}\" }</style>", "a\"b</style>",
     "<style>p { font-family: \"a\\22 b\\3c\\2fstyle\\3e \" }</style>"},
    {"css_comment_stripped", "<style>/* x */p{}</style>", "", "<style> p{}</style>"},
    // trusted markup (noescape) in each context
    {"noescape_text", "<div>{{noescape .}}</div>", "<b>x</b>", "<div><b>x</b></div>"},
    {"noescape_attr", "<a title=\"{{noescape .}}\">", "<b>\"x\"</b>", "<a title=\"&#34;x&#34;\">"},
    {"noescape_url", "<a href=\"{{noescape .}}\">", "javascript:alert(1)", "<a href=\"#blocked\">"},
    {"noescape_script", "<script>var x = {{noescape .}};</script>", "<b>",
     "<script>var x = \"\\u003cb\\u003e\";</script>"},
    {"noescape_style", "<p style=\"color: {{noescape .}}\">", "red;x:expression(1)",
     "<p style=\"color: blocked\">"},
    {"noescape_rcdata", "<title>{{noescape .}}</title>", "<b>a&amp;b</b>",
     "<title>&lt;b&gt;a&amp;b&lt;/b&gt;</title>"},
    // templates called in another context escape for that context
    {"template_in_attr", "{{define \"v\"}}{{.}}{{end}}<a title=\"{{template \"v\" .}}\">", "\"x",
     "<a title=\"&#34;x\">"},
    {"template_in_script", "{{define \"v\"}}{{.}}{{end}}<script>var x = {{template \"v\" .}};</script>", "a",
     "<script>var x = \"a\";</script>"},
    // refused templates
    {"branches_differ", "{{if .}}<a href=\"{{else}}<b>{{end}}\">", "x",
     "ERROR: branches end in different contexts"},
    {"ambiguous_url", "<a href=\"{{if .}}/a{{else}}/b?c={{end}}{{.}}\">", "x",
     "ERROR: ambiguous context within a URL"},
    {"js_template_literal", "<script>var s = `{{.}}`;</script>", "x", "ERROR: JS template literal"},
    {"ends_in_tag", "<a href=\"{{.}}", "x", "ERROR: ends in a non-text context"},
    {"quote_in_unquoted_attr", "<a title=x\"y>", "", "ERROR: in unquoted attribute"},
    {"quote_in_attr_name", "<a ti\"tle=x>", "", "ERROR: bad character in attribute name"},
    {"range_body_changes_context", "{{range .}}<a href=\"{{end}}", "",
     "ERROR: branches end in different contexts"},
};

INSTANTIATE_TEST_SUITE_P(Cases, EscapeTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // The row's name replaces the default index, giving names such as
                           // Cases/EscapeTest.Escapes/srcset that can be picked with a filter.
                           // GoogleTest rejects duplicates and characters other than ASCII
                           // letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// The body starts and ends in plain text, so it can be repeated, unlike
// range_body_changes_context, whose body leaves a tag open.
TEST(Escape, RangeBodyEscapesEveryRound) {
  // The first item is refused and the second kept, which shows that the URL check runs on the
  // value of each round and its result does not carry over to the next.
  std::string got = Render("{{range .}}<a href=\"{{.}}\">x</a>{{end}}", tmpl::List{"javascript:1", "/ok"});
  EXPECT_EQ(got, "<a href=\"#blocked\">x</a><a href=\"/ok\">x</a>");
}

TEST(Escape, ValuesInScriptsBecomeLiterals) {
  // "none" holds an empty value while "missing" is not a key at all; both are expected to come out
  // as null.
  tmpl::Value data = tmpl::Map{{"n", 5}, {"ok", true}, {"list", tmpl::List{1, "a"}}, {"none", tmpl::Value()}};
  // Numbers, booleans and nulls stand between spaces, which keeps them from joining a neighbouring
  // word or operator in the script. Lists have no such padding, and neither do the items in them,
  // so the first argument is " 5 " but the third is [1,"a"].
  EXPECT_EQ(Render("<script>f({{.n}},{{.ok}},{{.list}},{{.none}},{{.missing}})</script>", data),
            "<script>f( 5 , true ,[1,\"a\"], null , null )</script>");
}

// The template calls itself in the middle of its body, so the context for the closing tag after
// the call depends on where that same template ends.
TEST(Escape, RecursiveTemplateEndingElsewhereIsResolved) {
  // "r" opens a tag each round: its output context is found by a second pass.
  std::string source =
      "{{define \"r\"}}{{if .}}<b>{{template \"r\" slice . 1}}</b>{{end}}{{end}}{{template \"r\" .}}";
  // The list shrinks by one item per call: {1, 2} writes the outer tag, {2} the inner one, and the
  // empty list is false and writes nothing, so two items give two nested pairs.
  EXPECT_EQ(Render(source, tmpl::List{1, 2}), "<b><b></b></b>");
}

}  // namespace
}  // namespace tmpl_test
