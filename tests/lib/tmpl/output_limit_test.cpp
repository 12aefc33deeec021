// The output limit: every way a template makes text (its own text, printf's
// padding, texts that functions build and never write, a page that embeds
// itself) ends the run with the limit error before the text takes memory,
// and the fuzzer's findings stay fixed.
//
// This binary counts the heap bytes each thread holds, so that a test can
// tell the most a render held at once.

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "lib/tmpl/templates.h"
#include "tests/lib/tmpl/fixture.h"

namespace {
thread_local std::size_t t_held = 0;
thread_local std::size_t t_peak = 0;
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  t_held += malloc_usable_size(p);
  t_peak = std::max(t_peak, t_held);
  return p;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  t_held -= std::min(t_held, malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace tmpl_test {
namespace {

constexpr std::size_t kLimit = 10'000;

struct Outcome {
  std::string result;  // the output, or "ERROR: " and the error's text
  std::size_t peak;    // the most heap the run held at once, beyond what it started with
};

// Runs template "t" of `source`, inside template "layout" of `layout` when
// that is given, as the server and the fuzzer do.
Outcome Execute(const std::string& source, const tmpl::ExecLimits& limits, const tmpl::Value& data = {},
                const std::string& layout = {}) {
  tmpl::Templates set(Funcs());
  if (auto parsed = set.Parse("t", source); !parsed) return {"ERROR: " + parsed.error().Text(), 0};
  if (!layout.empty()) {
    if (auto parsed = set.Parse("layout", layout); !parsed) return {"ERROR: " + parsed.error().Text(), 0};
  }
  set.Compile();
  std::string out;
  const std::size_t start = t_held;
  t_peak = start;
  auto done = layout.empty() ? set.Execute(out, "t", data, {}, limits)
                             : set.Execute(out, "layout", data, "t", limits);
  const std::size_t peak = t_peak - start;
  return {done ? out : "ERROR: " + done.error().Text(), peak};
}

tmpl::Value Rounds(int n) { return tmpl::List(static_cast<std::size_t>(n), tmpl::Value(0)); }

std::string LimitError(std::size_t limit) {
  return "output exceeds the limit of " + std::to_string(limit) + " bytes";
}

TEST(OutputLimit, EveryMakerOfTextStopsAtTheLimit) {
  // Unbounded, each makes more than the limit, most of them far beyond
  // memory. A variable's text is never written, so only counting what
  // functions build can stop it.
  const struct {
    const char* name;
    const char* source;
  } cases[] = {
      {"text_in_a_loop", "{{range .}}0123456789{{end}}"},
      {"action_in_a_loop", "{{range .}}{{\"<>&'\"}}{{end}}"},
      {"printf_width", "{{printf \"%1000000d\" 1}}"},
      {"printf_width_left", "{{printf \"%-1000000s\" \"a\"}}"},
      {"printf_zero_padding", "{{printf \"%01000000.2f\" 1.5}}"},
      {"printf_precision", "{{printf \"%.1000000d\" 1}}"},
      {"printf_width_never_written", "{{range .}}{{$x := printf \"%900000s\" \"a\"}}{{end}}"},
      {"printf_doubling", "{{$x := \"ab\"}}{{range .}}{{$x = printf \"%s%v\" $x $x}}{{end}}"},
      {"printf_quoting", "{{$x := \"\\\\\"}}{{range .}}{{$x = printf \"%q\" $x}}{{end}}"},
      {"printf_hex", "{{$x := \"a\"}}{{range .}}{{$x = printf \"%x\" $x}}{{end}}"},
      {"printf_extra_arguments", "{{$x := \"a\"}}{{range .}}{{$x = printf \"\" $x $x}}{{end}}"},
      {"printf_format_copied", "{{$x := \"a\"}}{{range .}}{{$x = printf (print $x $x)}}{{end}}"},
      {"print_doubling", "{{$x := \"a\"}}{{range .}}{{$x = print $x $x}}{{end}}"},
      {"println_doubling", "{{$x := \"a\"}}{{range .}}{{$x = println $x $x}}{{end}}"},
      {"html_growing", "{{$x := \"&\"}}{{range .}}{{$x = html $x $x}}{{end}}"},
      {"js_growing", "{{$x := \"\\\\\"}}{{range .}}{{$x = js $x}}{{end}}"},
      {"urlquery_growing", "{{$x := \"%\"}}{{range .}}{{$x = urlquery $x}}{{end}}"},
      {"function_result", "{{range .}}{{$x := upper \"0123456789\"}}{{end}}"},
  };
  const tmpl::ExecLimits limits{.max_output_bytes = kLimit};
  for (const auto& c : cases) {
    const Outcome run = Execute(c.source, limits, Rounds(2'000));
    EXPECT_NE(run.result.find(LimitError(kLimit)), std::string::npos) << c.name << ": " << run.result;
    EXPECT_LT(run.peak, 5 * kLimit) << c.name;  // a small multiple of the limit, not the width
  }
}

TEST(OutputLimit, APageThatEmbedsItselfStopsAtTheLimit) {
  // Each level holds a padded text while it embeds the page again:
  // unbounded, the depth limit comes only after 500 MB.
  constexpr std::size_t kEmbedLimit = 8 << 20;
  const Outcome run = Execute("{{printf \"%999999d\" 1}}{{with embed}}{{.}}{{end}}",
                              {.max_output_bytes = kEmbedLimit}, {}, "<main>{{embed}}</main>");
  EXPECT_NE(run.result.find(LimitError(kEmbedLimit)), std::string::npos) << run.result;
  EXPECT_LT(run.peak, 2 * kEmbedLimit);
}

TEST(OutputLimit, CountsBytesExactlyAndZeroMeansNone) {
  const std::string exact(kLimit, 'x');
  EXPECT_EQ(Execute(exact, {.max_output_bytes = kLimit}).result, exact);
  EXPECT_EQ(Execute(exact + "y", {.max_output_bytes = kLimit}).result,
            "ERROR: template: t:1: executing \"t\": " + LimitError(kLimit));
  // printf's text counts once made and once written.
  EXPECT_EQ(Execute("{{printf \"%5000d\" 1}}", {.max_output_bytes = kLimit}).result.size(), 5000u);
  EXPECT_NE(Execute("{{printf \"%5001d\" 1}}", {.max_output_bytes = kLimit}).result.find(LimitError(kLimit)),
            std::string::npos);
  EXPECT_EQ(Execute("{{printf \"%1000000d\" 1}}", {.max_output_bytes = 0}).result.size(), 1'000'000u);
  // The default leaves pages far larger than real ones alone.
  EXPECT_EQ(Execute("{{range .}}{{printf \"%100000d\" 1}}{{end}}", {}, Rounds(100)).result.size(),
            10'000'000u);
}

// The fuzzer's input format: a page, then "\n===\n" and a layout for it.
std::pair<std::string, std::string> PageAndLayout(const std::string& input) {
  std::size_t sep = input.find("\n===\n");
  if (sep == std::string::npos) return {input, {}};
  return {input.substr(0, sep), input.substr(sep + 5)};
}

TEST(OutputLimit, FuzzerFindingsEndQuicklyInLittleMemory) {
  // Each made gigabytes: a width past printf's cap was refused in words
  // but padded to all the same, at every level of a page that embeds
  // itself. Now the refused width pads nothing and the runs end at the
  // depth limit; the byte limit bounds what such a page can make with any
  // width. Run as the fuzzer runs them (its data and step limit), under
  // its byte limit and the server's.
  const tmpl::Value data = tmpl::Map{{"text", "<script>alert('x')</script> & \" javascript:x"}, {"n", 3}};
  const std::filesystem::path regressions =
      std::filesystem::path(BLOG_SOURCE_DIR) / "fuzz" / "tmpl" / "regressions";
  for (const char* name : {"oom-printf-width-1", "oom-printf-width-2"}) {
    std::ifstream file(regressions / name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    ASSERT_TRUE(file) << name;
    auto [page, layout] = PageAndLayout(text.str());
    for (std::size_t limit : {std::size_t{4} << 20, tmpl::ExecLimits{}.max_output_bytes}) {
      const Outcome run = Execute(page, {.max_steps = 20'000, .max_output_bytes = limit}, data, layout);
      EXPECT_TRUE(run.result.find(LimitError(limit)) != std::string::npos ||
                  run.result.find("exceeded maximum template depth") != std::string::npos)
          << name << ": " << run.result;
      EXPECT_LT(run.peak, 4u << 20) << name << " at " << limit;  // it was gigabytes
    }
  }
}

}  // namespace
}  // namespace tmpl_test
