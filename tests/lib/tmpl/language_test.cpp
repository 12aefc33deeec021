// The template language: each case is a source, the data, and the output
// or (prefixed "ERROR: ") a part of the error text.

#include <gtest/gtest.h>

#include "tests/lib/tmpl/fixture.h"

namespace tmpl_test {
namespace {

using tmpl::Value;

// Runs the template language end to end against one fixed data set, from literals and control flow
// to parse and execution errors. Each parameterized test builds the data again with this function,
// renders its row's source and compares the result exactly, or looks for part of an error text.
// The limit tests at the end generate their sources in code, as they need hundreds of nested
// levels or endless recursion, and they render without data. Rows depend on the exact values and
// sizes here, so changing an entry can alter the expected text of several of them.
Value Data() {
  // Values follow field order: ID, Title, Tags, Ticked, and within a tag ID, URL, Tag, so
  // record_list prints go and cpp while paren_field reads C++. Ticked has no entry for 2, which
  // index_int_map relies on: a missing key in this bool map reads as false, whereas a missing key
  // in scores reads as empty.
  ArticleView article{7, "First", {{1, "go", "Go"}, {2, "cpp", "C++"}}, {{1, true}, {3, false}}};
  // The key "missing" must stay absent, because many rows use it as their empty value in
  // conditions, loops, comparisons and error cases. Each item in nums equals its own index, so the
  // output of break_continue and recursion_ends shows directly which items were visited.
  return tmpl::Map{
      {"title", "Hi"},
      {"n", 2},
      {"yes", true},
      {"list", tmpl::List{"a", "b"}},
      {"nums", tmpl::List{0, 1, 2, 3, 4}},
      {"empty", tmpl::List{}},
      {"scores", tmpl::Map{{"b", 2}, {"a", 1}}},
      {"errors", std::map<std::string, std::string>{{"TagForm.Tag", "required"}}},
      {"article", article},
      {"nested", tmpl::Map{{"inner", tmpl::Map{{"deep", "found"}}}}},
      {"fn", Value::OwnFunction(std::make_shared<tmpl::Function>(
                 tmpl::MakeFunction("sum", [](std::int64_t a, std::int64_t b) { return a + b; })))},
  };
}

// Has no data column, because every row renders against the result of Data().
struct Case {
  const char* name;
  // Backslashes meant for the template language are doubled in an ordinary C++ literal: \\x41
  // reaches the template as \x41, and it is the template's own string parsing that turns it into
  // A.
  const char* source;
  // Holds the output after HTML escaping, so a plus sign is written as &#43; and the printed nil
  // as &lt;nil&gt;.
  const char* want;
};

class LanguageTest : public testing::TestWithParam<Case> {};

TEST_P(LanguageTest, Renders) {
  const Case& c = GetParam();
  std::string got = Render(c.source, Data());
  std::string want = c.want;
  if (want.starts_with("ERROR: ")) {
    // Checks that rendering really failed; without this, a template that merely printed the same
    // words would pass.
    EXPECT_TRUE(got.starts_with("ERROR: ")) << got;
    // Drops the 7 characters of the prefix and searches for the rest, so a row may give only the
    // telling part of a message. Rows that also fix the position include it: unclosed_action has
    // two newlines before the action and therefore expects t:3.
    EXPECT_NE(got.find(want.substr(7)), std::string::npos) << got;
  } else {
    // Whitespace counts in this comparison, which is what the trim rows depend on: "a  {{-
    // .title}}  b" must lose the spaces on the left and keep both on the right.
    EXPECT_EQ(got, want);
  }
}

const Case kCases[] = {
    // data
    {"text", "hello", "hello"},
    {"map_key", "{{.title}}", "Hi"},
    {"int_and_bool", "{{.n}} {{.yes}}", "2 true"},
    {"missing_key_is_empty", "[{{.missing}}]", "[]"},
    {"chain", "{{.nested.inner.deep}}", "found"},
    {"record_field", "{{.article.Title}} {{.article.ID}}", "First 7"},
    {"record_list", "{{range .article.Tags}}{{.URL}},{{end}}", "go,cpp,"},
    {"root_in_range", "{{range .list}}{{$.title}}{{end}}", "HiHi"},
    {"variable_field", "{{$a := .article}}{{$a.Title}}", "First"},
    {"paren_field", "{{(index .article.Tags 1).Tag}}", "C&#43;&#43;"},
    {"function_result_field", "{{now.Year}}-{{now.Month}}", "2024-5"},
    {"time_fields", "{{with now}}{{.Day}} {{.Hour}}:{{.Minute}}:{{.Second}}{{end}}", "17 9:30:5"},
    {"time_prints", "{{now}}", "2024-05-17 09:30:05"},
    // literals
    {"numbers", "{{0x10}} {{-5}} {{1.5}} {{'a'}} {{1_000}} {{0o17}}", "16 -5 1.5 97 1000 15"},
    {"strings", "{{\"a\\tb\"}}|{{`r\\n`}}", "a\tb|r\\n"},
    {"hex_escapes", "{{\"\\x41\\x6a\\u00E9\\U0001f600\"}}|{{'\\x4A'}}", "Aj\u00e9\U0001F600|74"},
    {"bad_hex_escape", "{{\"\\x4g\"}}", "ERROR: invalid syntax"},
    {"bools_and_nil_arg", "{{true}} {{false}} {{print nil}}", "true false &lt;nil&gt;"},
    // variables
    {"declare", "{{$x := 1}}{{$x}}", "1"},
    {"assign_in_block", "{{$x := 1}}{{if true}}{{$x = 2}}{{end}}{{$x}}", "2"},
    {"shadowing_in_block", "{{$x := 1}}{{if true}}{{$x := 2}}{{$x}}{{end}}{{$x}}", "21"},
    {"redeclare_reads_old", "{{$x := 1}}{{$x := add $x 1}}{{$x}}", "2"},
    {"if_declares", "{{if $v := .title}}{{$v}}{{else}}no{{end}}", "Hi"},
    // control
    {"else_if", "{{if eq .n 1}}one{{else if eq .n 2}}two{{else}}many{{end}}", "two"},
    {"else", "{{if .missing}}y{{else}}n{{end}}", "n"},
    {"range_index", "{{range $i, $e := .list}}{{$i}}={{$e}};{{end}}", "0=a;1=b;"},
    {"range_one_var", "{{range $e := .list}}{{$e}}{{end}}", "ab"},
    {"range_map_sorted", "{{range $k, $v := .scores}}{{$k}}={{$v}};{{end}}", "a=1;b=2;"},
    {"range_int_map", "{{range $k, $v := .article.Ticked}}{{$k}}={{$v}};{{end}}", "1=true;3=false;"},
    {"range_typed_map", "{{range $k, $v := .errors}}{{$k}}:{{$v}}{{end}}", "TagForm.Tag:required"},
    {"range_else", "{{range .empty}}x{{else}}none{{end}}", "none"},
    {"range_nil_else", "{{range .missing}}x{{else}}none{{end}}", "none"},
    {"break_continue",
     "{{range .nums}}{{if eq . 3}}{{break}}{{end}}{{if eq . 1}}{{continue}}{{end}}{{.}}{{end}}", "02"},
    {"with", "{{with .title}}[{{.}}]{{end}}", "[Hi]"},
    {"else_with", "{{with .missing}}x{{else with .title}}{{.}}{{else}}none{{end}}", "Hi"},
    {"with_else", "{{with .missing}}x{{else}}none{{end}}", "none"},
    {"define_template", "{{define \"p\"}}[{{.}}]{{end}}{{template \"p\" .title}}", "[Hi]"},
    {"template_no_data", "{{define \"p\"}}[{{.}}]{{end}}{{template \"p\"}}", "[]"},
    {"block", "{{block \"b\" .title}}[{{.}}]{{end}}", "[Hi]"},
    {"recursion_ends",
     "{{define \"r\"}}{{if .}}{{index . 0}}{{template \"r\" slice . 1}}{{end}}{{end}}"
     "{{template \"r\" .nums}}",
     "01234"},
    // trimming and comments
    {"trim", "a  {{- .title -}}  \n b", "aHib"},
    {"trim_left_only", "a  {{- .title}}  b", "aHi  b"},
    {"comment", "a{{/* note */}}b", "ab"},
    {"comment_trim", "a  {{- /* note */ -}}  b", "ab"},
    {"minus_number_not_trim", "{{-3}}", "-3"},
    // pipelines and functions
    {"pipeline", "{{.title | printf \"%s!\"}}", "Hi!"},
    {"pipeline_last_arg", "{{\"x\" | printf \"%s-%s\" \"y\"}}", "y-x"},
    {"parens", "{{printf \"%d\" (len .list)}}", "2"},
    {"program_function", "{{upper .title}} {{add 2 3}}", "HI 5"},
    {"variadic_function", "{{count 1 2 3}}", "3"},
    {"and_short_circuit", "{{and 1 0 (fail)}}", "0"},
    {"and_last", "{{and 1 \"x\"}}", "x"},
    {"or_first_true", "{{or 0 \"\" \"x\" (fail)}}", "x"},
    {"or_evaluates_failure", "{{or .missing (fail)}}", "ERROR: error calling fail: boom"},
    {"not", "{{not 0}} {{not .title}}", "true false"},
    {"len", "{{len .title}} {{len .list}} {{len .scores}}", "2 2 2"},
    {"index", "{{index .list 1}} {{index .scores \"b\"}} {{index .errors \"TagForm.Tag\"}}", "b 2 required"},
    {"index_int_map", "{{index .article.Ticked 1}} {{index .article.Ticked 2}}", "true false"},
    {"index_missing_key", "[{{index .scores \"zz\"}}]", "[]"},
    {"index_nested", "{{index .nested \"inner\" \"deep\"}}", "found"},
    {"slice", "{{slice \"hello\" 1 3}} {{slice .list 1}} {{len (slice .nums 1 4)}}", "el [b] 3"},
    {"eq_many", "{{eq .n 1 2 3}} {{eq .title \"Hi\"}} {{eq .missing nil}}", "true true true"},
    {"comparisons", "{{ne 1 2}} {{lt 1 2}} {{le 2 2}} {{gt \"b\" \"a\"}} {{ge 1.5 2.5}}",
     "true true true true false"},
    {"print", "{{print 1 2 \"a\" \"b\" 3}}", "1 2ab3"},
    {"println", "{{println 1 \"a\"}}", "1 a\n"},
    {"printf_verbs",
     "{{printf \"%s|%d|%v|%t|%.2f|%5d|%-3s|%x|%%|%c\" \"a\" 5 true false 3.14159 42 \"z\" 255 65}}",
     "a|5|true|false|3.14|   42|z  |ff|%|A"},
    {"printf_q", "<script>var s = '{{printf \"%q\" \"a\\nb\"}}'</script>",
     "<script>var s = '\\u0022a\\\\nb\\u0022'</script>"},
    {"printf_bad_verb", "{{printf \"%d\" \"x\"}}", "%!d(string=x)"},
    {"printf_width_over_the_cap", "{{printf \"%1000001d|%.1000001d\" 7 8}}", "%!(BADWIDTH)7|%!(BADPREC)8"},
    {"printf_missing_extra", "{{printf \"%s %s\" \"a\"}}|{{printf \"x\" 1}}",
     "a %!s(MISSING)|x%!(EXTRA int=1)"},
    {"printf_lists", "{{printf \"%v\" .list}} {{.scores}}", "[a b] map[a:1 b:2]"},
    {"html_func_not_twice", "{{html \"<a>\"}} {{\"<b>\" | html}}", "&lt;a&gt; &lt;b&gt;"},
    {"js_func", "{{js \"it's\"}}", "it\\&#39;s"},
    {"urlquery_func", "{{urlquery \"a b&c\"}}", "a&#43;b%26c"},
    {"call", "{{call .fn 2 3}}", "5"},
    {"truth", "{{if .empty}}y{{else}}n{{end}}{{if .scores}}y{{end}}{{if 0.0}}y{{else}}n{{end}}", "nyn"},
    // execution errors name the template and the line
    {"field_of_empty", "line1\n{{.missing.x}}",
     "ERROR: template: t:2: executing \"t\": can't evaluate field x of an empty value"},
    {"no_such_field", "{{.article.Nope}}", "ERROR: can't evaluate field Nope in type tmpl_test::ArticleView"},
    {"field_of_int", "{{.n.x}}", "ERROR: can't evaluate field x in type int"},
    {"field_with_args", "{{.title 1}}", "ERROR: title is not a method but has arguments"},
    {"literal_with_args", "{{1 2}}", "ERROR: can't give argument to non-function"},
    {"nil_command", "{{nil}}", "ERROR: nil is not a command"},
    {"wrong_count", "{{add 1}}", "ERROR: wrong number of args for add: want 2 got 1"},
    {"wrong_count_builtin", "{{not}}", "ERROR: wrong number of args for not: want 1 got 0"},
    {"wrong_type", "{{add 1 \"x\"}}", "ERROR: wrong type for value; expected int; got string"},
    {"function_error", "{{fail}}", "ERROR: error calling fail: boom"},
    {"index_out_of_range", "{{index .list 5}}", "ERROR: error calling index: index out of range: 5"},
    {"len_of_int", "{{len 3}}", "ERROR: len of type int"},
    {"eq_incompatible", "{{eq 1 \"a\"}}", "ERROR: incompatible types for comparison"},
    {"call_non_function", "{{call .title}}", "ERROR: non-function of type string"},
    {"range_over_int", "{{range 5}}x{{end}}", "ERROR: range can't iterate over 5"},
    {"unknown_template", "{{template \"nope\"}}",
     "ERROR: template: t:1: executing \"t\": no such template \"nope\""},
    {"endless_recursion", "{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\" .}}",
     "ERROR: exceeded maximum template depth"},
    // parse errors name the file and the line
    {"unknown_function", "{{nope 1}}", "ERROR: template: t:1: function \"nope\" not defined"},
    {"unclosed_action", "a\nb\n{{.x", "ERROR: template: t:3: unclosed action"},
    {"unexpected_end", "{{end}}", "ERROR: unexpected {{end}}"},
    {"missing_end", "{{if .x}}a", "ERROR: unexpected EOF"},
    {"break_outside_range", "{{break}}", "ERROR: {{break}} outside {{range}}"},
    {"undefined_variable", "{{$y}}", "ERROR: undefined variable \"$y\""},
    {"variable_out_of_scope", "{{if true}}{{$x := 1}}{{end}}{{$x}}", "ERROR: undefined variable \"$x\""},
    {"assign_undeclared", "{{$x = 1}}", "ERROR: undefined variable \"$x\""},
    {"non_executable_stage", "{{.title | 1}}", "ERROR: non executable command in pipeline stage 2"},
    {"unclosed_comment", "{{/* x", "ERROR: unclosed comment"},
    {"unterminated_string", "{{\"abc}}", "ERROR: unterminated quoted string"},
    {"bad_escape", "{{\"\\q\"}}", "ERROR: invalid syntax"},
    {"bad_number", "{{12ab}}", "ERROR: bad number syntax"},
    {"unclosed_paren", "{{(len .x}}", "ERROR: unclosed left paren"},
    {"multiple_definition", "{{define \"a\"}}1{{end}}{{define \"a\"}}2{{end}}",
     "ERROR: multiple definition of template \"a\""},
    {"too_many_declarations", "{{$a, $b := 1}}", "ERROR: too many declarations in command"},
    {"else_after_else", "{{if 1}}a{{else}}b{{else}}c{{end}}", "ERROR: expected {{end}}; found {{else}}"},
    {"empty_action", "{{}}", "ERROR: missing value for command"},
};

INSTANTIATE_TEST_SUITE_P(Cases, LanguageTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // Row names become test names, so they must be unique in this table and
                           // contain just ASCII letters, digits and underscores; GoogleTest
                           // refuses others.
                           return std::string(info.param.name);
                         });

// Covers two separate ways to nest, blocks and parentheses, since each could otherwise drive the
// parser to any depth that the source asks for.
TEST(LanguageLimits, DeepNestingIsAParseError) {
  std::string source;
  // The blocks are left without {{end}}, which on its own would give an unexpected EOF error as in
  // missing_end. Finding the nesting message instead shows that the limit applies while the blocks
  // are being opened, before the end of the source is reached.
  for (int i = 0; i < 500; ++i) source += "{{if 1}}";
  EXPECT_NE(Render(source).find("nested too deeply"), std::string::npos);
  // The parentheses balance around a plain 1, so the expression is well formed apart from its
  // depth.
  std::string parens = "{{" + std::string(500, '(') + "1" + std::string(500, ')') + "}}";
  EXPECT_NE(Render(parens).find("nested too deeply"), std::string::npos);
}

// The template has no condition that ends it, and each call makes two more, so level n could hold
// 2 to the power n calls. A limit must therefore end the run with an error, as the output alone
// never would.
TEST(LanguageLimits, ExponentialRecursionStopsAtTheStepLimit) {
  std::string source = "{{define \"r\"}}{{template \"r\" .}}{{template \"r\" .}}{{end}}{{template \"r\" .}}";
  // No data is passed, since the template hands on its dot without ever testing it.
  std::string got = Render(source);
  // Either message is accepted. Execution follows the first call downwards before any second call
  // gets its turn, so which limit is met first depends on how the depth limit compares with the
  // steps used on the way down.
  EXPECT_TRUE(got.find("too many steps") != std::string::npos ||
              got.find("exceeded maximum template depth") != std::string::npos)
      << got;
}

}  // namespace
}  // namespace tmpl_test
