// A list page of 100 records inside a layout, rendered by the engine and by
// a hand-written function that writes the same bytes with the same
// escapers (the practical limit). Prints both times, their ratio, and the
// allocations one engine render makes once its output buffer has grown.

#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/describe.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "lib/tmpl/engine.h"
#include "lib/tmpl/escape_html.h"
#include "lib/tmpl/escape_url.h"

// Every allocation of the process is counted. (The replaced operators pair
// malloc with free, which GCC cannot see through.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static std::atomic<long> g_allocations{0};
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Preview {
  std::int64_t ID = 0;
  std::string URL;
  std::string Title;
  std::string PublishTime;
  std::string PreviewText;
  std::string Image;
};
BOOST_DESCRIBE_STRUCT(Preview, (), (ID, URL, Title, PublishTime, PreviewText, Image))

constexpr const char* kLayout =
    "<!DOCTYPE html><html><head><title>{{.headTitle}}</title></head><body>"
    "<header><a href=\"/\">{{.headTitle}}</a></header>{{embed}}<footer>{{.year}}</footer></body></html>";
constexpr const char* kPage =
    "<ul>{{range .articles}}<li><a href=\"/article/{{.URL}}\" title=\"{{.Title}}\"><img src=\"{{.Image}}\" "
    "alt=\"{{.Title}}\"></a><h2>{{.Title}}</h2><p>{{.PreviewText}}</p><span>{{.PublishTime}}</span></li>"
    "{{end}}</ul>";

std::vector<Preview> Articles() {
  std::vector<Preview> v;
  for (int i = 0; i < 100; ++i) {
    std::string n = std::to_string(i);
    v.push_back({i, "article-" + n, "Title " + n + ": C++ & \"templates\"",
                 std::to_string(1 + i % 28) + " января 2023",
                 "A preview of <article> " + n + " that runs for a sentence or two, as previews do.",
                 "/static/img/" + n + ".png"});
  }
  return v;
}

// The same page, written by hand with the engine's escapers.
void HandWritten(std::string& out, const std::string& title, std::int64_t year,
                 const std::vector<Preview>& articles) {
  thread_local std::string scratch;
  auto url_attr = [&](std::string_view url, bool filter) {
    scratch.clear();
    tmpl::NormalizeUrl(filter && !tmpl::IsSafeUrl(url) ? tmpl::kBlockedUrl : url, scratch);
    tmpl::EscapeAttr(scratch, false, out);
  };
  out += "<!DOCTYPE html><html><head><title>";
  tmpl::EscapeRcdata(title, false, out);
  out += "</title></head><body><header><a href=\"/\">";
  tmpl::EscapeHtml(title, false, out);
  out += "</a></header><ul>";
  for (const Preview& a : articles) {
    out += "<li><a href=\"/article/";
    url_attr(a.URL, false);
    out += "\" title=\"";
    tmpl::EscapeAttr(a.Title, false, out);
    out += "\"><img src=\"";
    url_attr(a.Image, true);
    out += "\" alt=\"";
    tmpl::EscapeAttr(a.Title, false, out);
    out += "\"></a><h2>";
    tmpl::EscapeHtml(a.Title, false, out);
    out += "</h2><p>";
    tmpl::EscapeHtml(a.PreviewText, false, out);
    out += "</p><span>";
    tmpl::EscapeHtml(a.PublishTime, false, out);
    out += "</span></li>";
  }
  out += "</ul><footer>";
  out += std::to_string(year);
  out += "</footer></body></html>";
}

struct Fixture {
  Fixture() : dir(std::filesystem::temp_directory_path() / "bench_tmpl_views"), engine(dir, ".html") {
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "_layout.html") << kLayout;
    std::ofstream(dir / "index.html") << kPage;
    if (!engine.Load()) std::abort();
    std::filesystem::remove_all(dir);
    data = tmpl::Map{{"headTitle", title}, {"year", year}, {"articles", tmpl::Value::Ref(articles)}};
  }
  std::filesystem::path dir;
  tmpl::Engine engine;
  std::string title = "Vellumwick <blog>";
  std::int64_t year = 2024;
  std::vector<Preview> articles = Articles();
  tmpl::Value data;
};

Fixture& F() {
  static Fixture f;
  return f;
}

void BM_Engine(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    if (!F().engine.Render(out, "index", F().data, "_layout")) state.SkipWithError("render failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_Engine);

void BM_HandWritten(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    HandWritten(out, F().title, F().year, F().articles);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_HandWritten);

// Keeps each benchmark's time per iteration for the summary.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  std::string engine_out, hand_out;
  if (!F().engine.Render(engine_out, "index", F().data, "_layout")) {
    std::fprintf(stderr, "render failed\n");
    return 1;
  }
  HandWritten(hand_out, F().title, F().year, F().articles);
  if (engine_out != hand_out) {
    std::fprintf(stderr, "outputs differ:\nengine: %s\nhand:   %s\n", engine_out.c_str(), hand_out.c_str());
    return 1;
  }

  // Allocations per render, once the output buffer has its size.
  constexpr int kRenders = 1000;
  std::string out;
  for (int i = 0; i < 3; ++i) {
    out.clear();
    (void)F().engine.Render(out, "index", F().data, "_layout");
  }
  long before = g_allocations.load();
  for (int i = 0; i < kRenders; ++i) {
    out.clear();
    (void)F().engine.Render(out, "index", F().data, "_layout");
  }
  double allocations = static_cast<double>(g_allocations.load() - before) / kRenders;

  benchmark::Initialize(&argc, argv);
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  double engine = recorder.times["BM_Engine"], hand = recorder.times["BM_HandWritten"];
  std::printf("page bytes: %zu (100 records, %d actions)\n", engine_out.size(), 100 * 6 + 3);
  std::printf("engine / hand-written: %.2fx (target: within 3x)\n", hand > 0 ? engine / hand : 0.0);
  std::printf("allocations per render: %.2f\n", allocations);
  benchmark::Shutdown();
  return 0;
}
