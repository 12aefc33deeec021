// The main page of the benchmarks' blog (bench/data: every published
// article as a card, the markup of the site's article grid) inside a layout,
// rendered by the engine and by a hand-written function that writes the
// same bytes with the same escapers (the practical limit). Prints both
// times, their ratio, and the allocations one engine render makes once its
// output buffer has grown. Then the escapers alone on Russian text with a
// few special characters, in GB/s of input, beside a plain copy of the
// same bytes. The summary uses the medians when run with repetitions, and
// CPU time, which other work on a shared machine disturbs less.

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
#include "lib/tmpl/escape_js.h"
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

// Russian prose, about 16 KiB, with a special character (quote, ampersand,
// angle bracket, apostrophe) every 200 bytes or so: what titles, previews
// and comments look like to the escapers.
const std::string& RussianText() {
  static const std::string text = [] {
    const char* sentences[] = {
        "Сегодня мы поговорим о том, как устроен шаблонизатор и почему он работает быстро. ",
        "Каждый символ проверяется, но большинство из них не требует никаких изменений. ",
        "Статья \"Быстрый вывод\" описывает приём целиком. ",
        "Разработчики & читатели обсуждают результаты измерений. ",
        "Иногда в тексте встречается знак <меньше> или апостроф O'Brien. ",
        "Длинные абзацы русского текста занимают по два байта на букву в UTF-8. ",
    };
    std::string s;
    for (std::size_t i = 0; s.size() < 16 * 1024; ++i) s += sentences[i % std::size(sentences)];
    return s;
  }();
  return text;
}

template <void (*Escape)(std::string_view, std::string&)>
void BM_Escape(benchmark::State& state) {
  const std::string& in = RussianText();
  std::string out;
  out.reserve(4 * in.size());
  for (auto _ : state) {
    out.clear();
    Escape(in, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
void HtmlText(std::string_view s, std::string& out) { tmpl::EscapeHtml(s, false, out); }
void HtmlAttr(std::string_view s, std::string& out) { tmpl::EscapeAttr(s, false, out); }
void Copy(std::string_view s, std::string& out) { out.append(s); }
BENCHMARK(BM_Escape<HtmlText>)->Name("BM_EscapeHtmlText");
BENCHMARK(BM_Escape<HtmlAttr>)->Name("BM_EscapeHtmlAttr");
BENCHMARK(BM_Escape<tmpl::NormalizeUrl>)->Name("BM_EscapeUrl");
BENCHMARK(BM_Escape<tmpl::EscapeJsString>)->Name("BM_EscapeJsString");
BENCHMARK(BM_Escape<tmpl::JsEscapeText>)->Name("BM_EscapeJsText");
BENCHMARK(BM_Escape<Copy>)->Name("BM_Memcpy");

// Keeps each benchmark's CPU time per iteration for the summary: the
// median when there are repetitions, else the one run.
class Recorder : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      times[r.run_name.function_name] = r.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Time(const std::string& name) const {
    auto it = times.find(name);
    return it == times.end() ? 0 : it->second;
  }
  std::map<std::string, double> times;
};

// GB/s of Russian text through one benchmark (its time is in nanoseconds).
double GigabytesPerSecond(const Recorder& r, const std::string& name) {
  double ns = r.Time(name);
  return ns > 0 ? static_cast<double>(RussianText().size()) / ns : 0;
}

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
  double engine = recorder.Time("BM_Engine"), hand = recorder.Time("BM_HandWritten");
  double ratio = hand > 0 ? engine / hand : 0.0;
  double html = GigabytesPerSecond(recorder, "BM_EscapeHtmlText");
  double attr = GigabytesPerSecond(recorder, "BM_EscapeHtmlAttr");
  double url = GigabytesPerSecond(recorder, "BM_EscapeUrl");
  double js = GigabytesPerSecond(recorder, "BM_EscapeJsString");
  double copy = GigabytesPerSecond(recorder, "BM_Memcpy");
  std::printf("data set: %s\n", benchdata::Summary(benchdata::Generate()).c_str());
  std::printf("page bytes: %zu (main page, %zu article cards)\n", engine_out.size(), F().articles.size());
  std::printf("engine / hand-written: %.2fx (target: within 1.5x)\n", ratio);
  std::printf("allocations per render: %.2f\n", allocations);
  std::printf(
      "escapers on %zu bytes of Russian text, GB/s: html %.2f, attribute %.2f, url %.2f, js string %.2f; "
      "memcpy %.2f\n",
      RussianText().size(), html, attr, url, js, copy);
  std::printf(
      "summary: page %.2fx hand-written (target <= 1.5x: %s); html escaper %.2f GB/s = %.0f%% of memcpy "
      "(target >= 1 GB/s: %s)\n",
      ratio, ratio > 0 && ratio <= 1.5 ? "met" : "missed", html, copy > 0 ? 100 * html / copy : 0.0,
      html >= 1 ? "met" : "missed");
  benchmark::Shutdown();
  return 0;
}
