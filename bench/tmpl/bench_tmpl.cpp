// The main page of the benchmarks' blog (bench/data: every published
// article as a card, the markup of the site's article grid) inside a layout,
// rendered by the engine and by a hand-written function that writes the
// same bytes with the same escapers (the practical limit). Prints both
// times, their ratio, and the allocations one engine render makes once its
// output buffer has grown.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "bench/data/data_set.h"
#include "internal/dto/article.h"
#include "internal/mapper/article.h"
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

using Preview = dto::ArticlePreviewDTO;

constexpr const char* kLayout =
    "<!DOCTYPE html><html><head><title>{{.headTitle}}</title></head><body>"
    "<header><a href=\"/\">{{.headTitle}}</a></header>{{embed}}<footer>{{.year}}</footer></body></html>";
// One card per article, as internal/templates/partials/article_grid.html
// writes it (without its row breaks and indentation).
constexpr const char* kPage =
    "<div class=\"card-grid\">{{range .articles}}<article class=\"card\"><a class=\"card__media\" "
    "href=\"/article/{{.URL}}\" tabindex=\"-1\" aria-hidden=\"true\">{{if .Image}}<img src=\"{{.Image}}\" "
    "alt=\"\" "
    "loading=\"lazy\" width=\"800\" height=\"450\">{{else}}<span "
    "class=\"card__placeholder\"></span>{{end}}</a>"
    "<div class=\"card__body\"><p class=\"card__date\">{{.PublishTime}}</p><h2 class=\"card__title\">"
    "<a href=\"/article/{{.URL}}\">{{.Title}}</a></h2>{{with .PreviewText}}<p "
    "class=\"card__text\">{{.}}</p>{{end}}"
    "<a class=\"card__more\" href=\"/article/{{.URL}}\">Читать статью<span class=\"visually-hidden\">: "
    "{{.Title}}</span></a></div></article>{{end}}</div>";

// The published articles as the main page shows them: newest first, with
// the long Russian date.
std::vector<Preview> Articles() {
  const auto previews = benchdata::PublishedPreviews(benchdata::Generate());
  auto views = mapper::ConvertArticlePreviewModelsToDTO(previews);
  if (!views) {
    std::fprintf(stderr, "bench_tmpl: %s\n", views.error().Text().c_str());
    std::abort();
  }
  return std::move(*views);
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
  out += "</a></header><div class=\"card-grid\">";
  for (const Preview& a : articles) {
    out += "<article class=\"card\"><a class=\"card__media\" href=\"/article/";
    url_attr(a.URL, false);
    out += "\" tabindex=\"-1\" aria-hidden=\"true\">";
    if (!a.Image.empty()) {
      out += "<img src=\"";
      url_attr(a.Image, true);
      out += "\" alt=\"\" loading=\"lazy\" width=\"800\" height=\"450\">";
    } else {
      out += "<span class=\"card__placeholder\"></span>";
    }
    out += "</a><div class=\"card__body\"><p class=\"card__date\">";
    tmpl::EscapeHtml(a.PublishTime, false, out);
    out += "</p><h2 class=\"card__title\"><a href=\"/article/";
    url_attr(a.URL, false);
    out += "\">";
    tmpl::EscapeHtml(a.Title, false, out);
    out += "</a></h2>";
    if (!a.PreviewText.empty()) {
      out += "<p class=\"card__text\">";
      tmpl::EscapeHtml(a.PreviewText, false, out);
      out += "</p>";
    }
    out += "<a class=\"card__more\" href=\"/article/";
    url_attr(a.URL, false);
    out += "\">Читать статью<span class=\"visually-hidden\">: ";
    tmpl::EscapeHtml(a.Title, false, out);
    out += "</span></a></div></article>";
  }
  out += "</div><footer>";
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
  std::printf("data set: %s\n", benchdata::Summary(benchdata::Generate()).c_str());
  std::printf("page bytes: %zu (main page, %zu article cards)\n", engine_out.size(), F().articles.size());
  std::printf("engine / hand-written: %.2fx (target: within 3x)\n", hand > 0 ? engine / hand : 0.0);
  std::printf("allocations per render: %.2f\n", allocations);
  benchmark::Shutdown();
  return 0;
}
