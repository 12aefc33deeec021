#pragma once

// Shared helpers: a function map like a program's, view records described
// for the engine, and a one-template render.

#include <boost/describe.hpp>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/tmpl/templates.h"
#include "lib/tmpl/value.h"

namespace tmpl_test {

struct TagView {
  std::int64_t ID = 0;
  std::string URL;
  std::string Tag;
};
BOOST_DESCRIBE_STRUCT(TagView, (), (ID, URL, Tag))

struct ArticleView {
  std::int64_t ID = 0;
  std::string Title;
  std::vector<TagView> Tags;
  std::map<std::int64_t, bool> Ticked;
};
BOOST_DESCRIBE_STRUCT(ArticleView, (), (ID, Title, Tags, Ticked))

inline const tmpl::FuncTable& Funcs() {
  static const tmpl::FuncTable funcs = [] {
    tmpl::FuncTable f;
    auto add = [&](tmpl::Function fn) {
      std::string name = fn.name();
      f.emplace(std::move(name), std::move(fn));
    };
    add(tmpl::MakeFunction("add", [](std::int64_t a, std::int64_t b) { return a + b; }));
    add(tmpl::MakeFunction("upper", [](std::string s) {
      for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return s;
    }));
    add(tmpl::MakeFunction("fail", []() -> error::Expected<tmpl::Value> { return error::Fail("boom"); }));
    add(tmpl::MakeFunction("now", [] { return tmpl::Time{2024, 5, 17, 9, 30, 5}; }));
    add(tmpl::MakeFunction("noescape", [](std::string s) { return tmpl::Html{std::move(s)}; }));
    add(tmpl::MakeFunction("count", [](tmpl::Args args) { return static_cast<std::int64_t>(args.size()); }));
    return f;
  }();
  return funcs;
}

// Parses, escapes and runs `source` as template "t"; a failure at any step
// comes back as "ERROR: " and its text.
inline std::string Render(const std::string& source, const tmpl::Value& data = {}) {
  tmpl::Templates set(Funcs());
  auto parsed = set.Parse("t", source);
  if (!parsed) return "ERROR: " + parsed.error().Text();
  set.Compile();
  std::string out;
  auto done = set.Execute(out, "t", data, {}, tmpl::ExecLimits{1'000'000});
  if (!done) return "ERROR: " + done.error().Text();
  return out;
}

}  // namespace tmpl_test
