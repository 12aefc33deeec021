// The value model: plain C++ values reached by reference or owned, typed
// maps, and data too deep to print.

#include <gtest/gtest.h>

#include <optional>

#include "tests/lib/tmpl/fixture.h"

namespace tmpl_test {
namespace {

struct Form {
  std::string Title;
  bool IsActive = false;
  std::optional<std::string> Note;
  std::map<std::int64_t, bool> Tags;
};
// The field names used in templates come from this list, not from the struct itself, so a new
// field must be added here as well. The empty parentheses say that there are no base classes.
BOOST_DESCRIBE_STRUCT(Form, (), (Title, IsActive, Note, Tags))

TEST(Value, RefersToDataWithoutCopying) {
  // The vector is declared before the value that refers to it, so it is destroyed after it.
  std::vector<TagView> tags{{1, "go", "Go"}};
  tmpl::Value data = tmpl::Map{{"tags", tmpl::Value::Ref(tags)}};
  tags[0].Tag = "Changed";  // a reference sees the change
  EXPECT_EQ(Render("{{range .tags}}{{.Tag}}{{end}}", data), "Changed");
}

TEST(Value, OwnsWhatItIsGiven) {
  tmpl::Value data;
  {
    // Both containers die at the end of this block, before the render. The value must therefore
    // own the moved vector and its own copy of the map, which is passed without a move.
    std::vector<TagView> tags{{1, "go", "Go"}, {2, "cpp", "C++"}};
    std::map<std::string, std::string> errors{{"TagForm.URL", "taken"}};
    data = tmpl::Map{{"tags", std::move(tags)}, {"errors", errors}, {"count", 2}};
  }
  // The key "TagForm.URL" contains a dot, so the template reaches it with index; a chain of fields
  // would look for "TagForm" first.
  EXPECT_EQ(
      Render("{{len .tags}}:{{range .tags}}{{.URL}},{{end}}{{index .errors \"TagForm.URL\"}}:{{.count}}",
             data),
      "2:go,cpp,taken:2");
}

// The list that make returns is held by no variable: $t is an element of it and $u a text inside
// that element. Reading $u works only if the part keeps the whole result alive.
TEST(Value, PartsOfAFunctionResultStayAlive) {
  tmpl::FuncTable funcs;
  funcs.emplace("make", tmpl::MakeFunction("make", [] {
                  // At 29 characters the slug does not fit the small buffer inside the usual
                  // std::string, so its bytes are on the heap and a dangling reference is more
                  // likely to be noticed.
                  return tmpl::Value(std::vector<TagView>{{1, "a-long-slug-that-is-not-small", "A"}});
                }));
  tmpl::Templates set(funcs);
  ASSERT_TRUE(set.Parse("t", "{{$t := index (make) 0}}{{$u := $t.URL}}{{$u}}"));
  set.Compile();
  std::string out;
  ASSERT_TRUE(set.Execute(out, "t", {}));
  EXPECT_EQ(out, "a-long-slug-that-is-not-small");
}

// A record with a field of the same name at another place.
struct Label {
  std::string Note;
  std::string Tag;
};
BOOST_DESCRIBE_STRUCT(Label, (), (Note, Tag))

TEST(Value, OneFieldActionMeetsManyRecordTypes) {
  // Each action remembers where it found the field last; records of other
  // types, maps and types without the field must still be looked up anew.
  tmpl::Value items = tmpl::List{TagView{1, "u", "a<"}, Label{"n", "b"}, TagView{2, "u", ""},
                                 tmpl::Map{{"Tag", "m"}}, Label{"n", "c"}};
  // Three separate actions read Tag for the same item. For the first record, "a<" gives "a&lt;"
  // twice and then "y"; the record with an empty Tag gives only "//;".
  const std::string each = "{{range .items}}{{.Tag}}/{{with .Tag}}{{.}}{{end}}/{{if .Tag}}y{{end}};{{end}}";
  EXPECT_EQ(Render(each, tmpl::Map{{"items", items}}), "a&lt;/a&lt;/y;b/b/y;//;m/m/y;c/c/y;");

  // ID is found in both record types. Tag is missing from the second item, so the run ends with
  // the error although the first item had already been written.
  tmpl::Value mixed = tmpl::List{TagView{1, "u", "t"}, ArticleView{7, "x", {}, {}}, TagView{3, "u", "t"}};
  EXPECT_EQ(Render("{{range .items}}{{.ID}},{{end}}", tmpl::Map{{"items", mixed}}), "1,7,3,");
  EXPECT_EQ(Render("{{range .items}}{{.Tag}},{{end}}", tmpl::Map{{"items", mixed}}),
            "ERROR: template: t:1: executing \"t\": can't evaluate field Tag in type tmpl_test::ArticleView");
  EXPECT_EQ(Render("{{range .items}}{{.Tag}}{{end}}", tmpl::Map{{"items", tmpl::List{Label{"n", "b"}, 5}}}),
            "ERROR: template: t:1: executing \"t\": can't evaluate field Tag in type int");
}

TEST(Value, FormRecordWithTickedTags) {
  // Only tag 2 is in the map. Looking up 1 gives a false value and leaves its box unticked, and
  // the empty Note prints nothing between the brackets.
  Form form{"T", true, std::nullopt, {{2, true}}};
  tmpl::Value data = tmpl::Map{{"form", tmpl::Value::Ref(form)}, {"tags", tmpl::List{1, 2}}};
  std::string source =
      "{{range .tags}}<input type=\"checkbox\"{{if index $.form.Tags .}} checked{{end}}>{{end}}"
      "{{.form.IsActive}}[{{.form.Note}}]";
  EXPECT_EQ(Render(source, data), "<input type=\"checkbox\"><input type=\"checkbox\" checked>true[]");
}

// A list counts by its length, not its contents, so List{0} is true. A record is true even when
// all its fields are empty.
TEST(Value, Truth) {
  struct Row {
    tmpl::Value v;
    bool truth;
  };
  const Row rows[] = {
      {tmpl::Value(), false},         {tmpl::Value(false), false},        {tmpl::Value(0), false},
      {tmpl::Value(""), false},       {tmpl::Value(tmpl::List{}), false}, {tmpl::Value(tmpl::Map{}), false},
      {tmpl::Value(1), true},         {tmpl::Value("x"), true},           {tmpl::Value(tmpl::List{0}), true},
      {tmpl::Value(TagView{}), true}, {tmpl::Value(0.5), true},
  };
  for (const Row& r : rows) EXPECT_EQ(r.v.Truth(), r.truth) << tmpl::KindName(r.v);
}

// Wraps the text in `depth` lists of one element, so a depth of 3 prints as [[[leaf]]].
tmpl::Value Nested(int depth) {
  tmpl::Value v = "leaf";
  for (int i = 0; i < depth; ++i) v = tmpl::List{std::move(v)};
  return v;
}

TEST(Value, DeepDataIsAnErrorNotACrash) {
  tmpl::Value deep = Nested(100000);
  EXPECT_NE(Render("{{.}}", deep).find("nested too deeply"), std::string::npos);
  EXPECT_NE(Render("{{print .}}", deep).find("nested too deeply"), std::string::npos);
  // Inside a script the error becomes a comment followed by null, so the page still renders
  // instead of ending with the error.
  EXPECT_EQ(Render("<script>{{.}}</script>", deep), "<script> /* value nested too deeply */null </script>");
  // Only the outer two levels are visited here, so the depth below them does not matter.
  EXPECT_EQ(Render("{{range .}}{{len .}}{{end}}", deep), "1");
  // Releasing it must not recurse either (the test ends without a crash).
}

// The counterpart of the test above: a depth check that refused ordinary nesting would fail here.
TEST(Value, ShallowNestingPrints) { EXPECT_EQ(Render("{{.}}", Nested(3)), "[[[leaf]]]"); }

}  // namespace
}  // namespace tmpl_test
