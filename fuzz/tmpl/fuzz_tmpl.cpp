// Parses, escapes and runs fuzzed templates over data of every kind. The
// input is a page, optionally followed by "\n===\n" and a layout for it.
// Any outcome but a crash, a hang or a sanitizer report is fine.

#include <boost/describe.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/tmpl/templates.h"

namespace {

struct Tag {
  std::int64_t ID = 0;
  std::string URL;
  std::string Tag;
};
BOOST_DESCRIBE_STRUCT(Tag, (), (ID, URL, Tag))

const tmpl::FuncTable& Funcs() {
  static const tmpl::FuncTable funcs = [] {
    tmpl::FuncTable f;
    f.emplace("noescape",
              tmpl::MakeFunction("noescape", [](std::string s) { return tmpl::Html{std::move(s)}; }));
    f.emplace("now", tmpl::MakeFunction("now", [] { return tmpl::Time{2024, 2, 29, 23, 59, 58}; }));
    f.emplace("gridsep", tmpl::MakeFunction("gridsep", [](std::int64_t i, std::int64_t l) {
                return (i + 1) % 3 == 0 && i + 1 != l;
              }));
    f.emplace("fail",
              tmpl::MakeFunction("fail", []() -> error::Expected<tmpl::Value> { return error::Fail("x"); }));
    return f;
  }();
  return funcs;
}

const tmpl::Value& Data() {
  static const tmpl::Value data = tmpl::Map{
      {"text", "<script>alert('x')</script> & \" javascript:x"},
      {"url", "javascript:alert(1)"},
      {"n", 3},
      {"f", 2.5},
      {"yes", true},
      {"none", tmpl::Value()},
      {"html", tmpl::Value::TrustedHtml("<b onclick=\"x\">b</b>")},
      {"list", tmpl::List{1, "two", tmpl::List{3}, tmpl::Map{{"k", "v"}}}},
      {"tags", std::vector<Tag>{{1, "a b", "A&B"}, {2, "c?d", "<C>"}}},
      {"ticked", std::map<std::int64_t, bool>{{1, true}, {2, false}}},
      {"errors", std::map<std::string, std::string>{{"TagForm.Tag", "required"}}},
      {"time", tmpl::Time{2023, 1, 5, 10, 0, 0}},
  };
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  std::string_view page = input, layout;
  if (std::size_t sep = input.find("\n===\n"); sep != std::string_view::npos) {
    page = input.substr(0, sep);
    layout = input.substr(sep + 5);
  }
  tmpl::Templates set(Funcs());
  if (!set.Parse("page", page)) return 0;
  bool has_layout = !layout.empty() && set.Parse("layout", layout).has_value();
  set.Compile();
  // The widest printf (1,000,000 bytes, counted when made and again when
  // written) still fits in 4 MiB, and no input costs more than a few.
  const tmpl::ExecLimits limits{.max_steps = 20'000, .max_output_bytes = 4 << 20};
  std::string out;
  (void)set.Execute(out, "page", Data(), {}, limits);
  if (has_layout) {
    out.clear();
    (void)set.Execute(out, "layout", Data(), "page", limits);
  }
  return 0;
}
