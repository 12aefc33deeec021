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
BOOST_DESCRIBE_STRUCT(Form, (), (Title, IsActive, Note, Tags))

TEST(Value, RefersToDataWithoutCopying) {
  std::vector<TagView> tags{{1, "go", "Go"}};
  tmpl::Value data = tmpl::Map{{"tags", tmpl::Value::Ref(tags)}};
  tags[0].Tag = "Changed";  // a reference sees the change
  EXPECT_EQ(Render("{{range .tags}}{{.Tag}}{{end}}", data), "Changed");
}

TEST(Value, OwnsWhatItIsGiven) {
  tmpl::Value data;
  {
    std::vector<TagView> tags{{1, "go", "Go"}, {2, "cpp", "C++"}};
    std::map<std::string, std::string> errors{{"TagForm.URL", "taken"}};
    data = tmpl::Map{{"tags", std::move(tags)}, {"errors", errors}, {"count", 2}};
  }
  EXPECT_EQ(
      Render("{{len .tags}}:{{range .tags}}{{.URL}},{{end}}{{index .errors \"TagForm.URL\"}}:{{.count}}",
             data),
      "2:go,cpp,taken:2");
}

TEST(Value, PartsOfAFunctionResultStayAlive) {
  tmpl::FuncTable funcs;
  funcs.emplace("make", tmpl::MakeFunction("make", [] {
                  return tmpl::Value(std::vector<TagView>{{1, "a-long-slug-that-is-not-small", "A"}});
                }));
  tmpl::Templates set(funcs);
  ASSERT_TRUE(set.Parse("t", "{{$t := index (make) 0}}{{$u := $t.URL}}{{$u}}"));
  set.Compile();
  std::string out;
  ASSERT_TRUE(set.Execute(out, "t", {}));
  EXPECT_EQ(out, "a-long-slug-that-is-not-small");
}

TEST(Value, FormRecordWithTickedTags) {
  Form form{"T", true, std::nullopt, {{2, true}}};
  tmpl::Value data = tmpl::Map{{"form", tmpl::Value::Ref(form)}, {"tags", tmpl::List{1, 2}}};
  std::string source =
      "{{range .tags}}<input type=\"checkbox\"{{if index $.form.Tags .}} checked{{end}}>{{end}}"
      "{{.form.IsActive}}[{{.form.Note}}]";
  EXPECT_EQ(Render(source, data), "<input type=\"checkbox\"><input type=\"checkbox\" checked>true[]");
}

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

tmpl::Value Nested(int depth) {
  tmpl::Value v = "leaf";
  for (int i = 0; i < depth; ++i) v = tmpl::List{std::move(v)};
  return v;
}

TEST(Value, DeepDataIsAnErrorNotACrash) {
  tmpl::Value deep = Nested(100000);
  EXPECT_NE(Render("{{.}}", deep).find("nested too deeply"), std::string::npos);
  EXPECT_NE(Render("{{print .}}", deep).find("nested too deeply"), std::string::npos);
  EXPECT_EQ(Render("<script>{{.}}</script>", deep), "<script> /* value nested too deeply */null </script>");
  EXPECT_EQ(Render("{{range .}}{{len .}}{{end}}", deep), "1");
  // Releasing it must not recurse either (the test ends without a crash).
}

TEST(Value, ShallowNestingPrints) { EXPECT_EQ(Render("{{.}}", Nested(3)), "[[[leaf]]]"); }

}  // namespace
}  // namespace tmpl_test
