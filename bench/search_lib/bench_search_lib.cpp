// The search library at the size of a large blog: builds an index of
// 10,000 generated articles of 2-5 KB (bench/search_lib/corpus.h) and
// prints the build time, the index's cost in resident memory and on disk,
// and query latencies (p50, p99) for one-word, two-word and phrase queries,
// alone and with the snippets of a page of results, from one thread and
// from four. The reference, measured in the same run, is what a program
// without an index does: scan every article's text for the query's words.
// With --inmemory it also builds the same documents with Xapian's
// in-memory backend and prints its resident memory.
//
//   bench_search_lib [--articles N] [--dir PATH] [--inmemory] [--per-query]
#include <malloc.h>
#include <unistd.h>
#include <xapian.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/search_lib/corpus.h"
#include "lib/search/index.h"
#include "lib/search/plain_text.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int Fail(const std::string& why) {
  std::fprintf(stderr, "bench_search_lib: %s\n", why.c_str());
  return 1;
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.starts_with(prefix)) return std::stol(line.substr(prefix.size()));
  return 0;
}

// Resident memory after handing freed memory back to the system.
double RssMiB() {
  malloc_trim(0);
  return static_cast<double>(StatusKiB("VmRSS")) / 1024.0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::uintmax_t DirectoryBytes(const fs::path& dir) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return bytes;
}

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Percentiles {
  double p50 = 0, p99 = 0;
};

Percentiles Of(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  if (us.empty()) return {};
  return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

// The words of a query without its quotes, as the scan looks for them.
std::vector<std::string> QueryWords(const std::string& query) {
  std::vector<std::string> words;
  std::string word;
  for (char c : query + " ") {
    if (c == ' ' || c == '"') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

// The reference: every text scanned for every word of the query; the
// count of texts that hold them all.
std::size_t Scan(const std::vector<std::string>& texts, const std::vector<std::string>& words) {
  std::size_t found = 0;
  for (const std::string& text : texts) {
    bool all = true;
    for (const std::string& w : words) all = all && text.find(w) != std::string::npos;
    found += all;
  }
  return found;
}

struct Options {
  int articles = 10000;
  fs::path dir;
  bool inmemory = false;
  bool perQuery = false;
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--articles" && i + 1 < argc)
      opt.articles = std::stoi(argv[++i]);
    else if (arg == "--dir" && i + 1 < argc)
      opt.dir = argv[++i];
    else if (arg == "--inmemory")
      opt.inmemory = true;
    else if (arg == "--per-query")
      opt.perQuery = true;
    else
      return Fail("usage: bench_search_lib [--articles N] [--dir PATH] [--inmemory] [--per-query]");
  }
  const bool ownDir = opt.dir.empty();
  if (ownDir) opt.dir = fs::temp_directory_path() / ("bench-search-" + std::to_string(::getpid()));

  const searchbench::Corpus corpus = searchbench::MakeCorpus(opt.articles);
  // The texts the caller keeps for its snippets (a blog has its articles).
  std::vector<std::string> texts;
  std::size_t htmlBytes = 0;
  for (const auto& a : corpus.articles) {
    texts.push_back(search::PlainText(a.html));
    htmlBytes += a.html.size();
  }
  std::printf("articles: %d, bodies %.1f MB of HTML (%.0f bytes on average)\n", opt.articles, htmlBytes / 1e6,
              static_cast<double>(htmlBytes) / opt.articles);

  const double rssBefore = RssMiB();
  ResetPeak();
  const double peakBefore = static_cast<double>(StatusKiB("VmHWM")) / 1024.0;
  auto opened = search::Index::Open({.directory = opt.dir});
  if (!opened) return Fail(opened.error().Text());
  search::Index& index = **opened;

  // The build: HTML stripped and fields weighted as a blog would.
  const auto buildStart = Clock::now();
  auto built = index.Rebuild([&](search::Writer& writer) -> error::Expected<void> {
    for (const auto& a : corpus.articles) {
      const std::string body = search::PlainText(a.html);
      ERROR_TRY(writer.Add(
          {.id = a.id,
           .fields = {{.text = a.title, .weight = 5}, {.text = a.tags, .weight = 5}, {.text = body}},
           .stored = {}}));
    }
    return {};
  });
  if (!built) return Fail(built.error().Text());
  const double buildSeconds = std::chrono::duration<double>(Clock::now() - buildStart).count();
  const double buildPeak = static_cast<double>(StatusKiB("VmHWM")) / 1024.0 - peakBefore;
  std::printf("build: %.1f s (%.0f articles/s), peak memory during the build +%.1f MiB\n", buildSeconds,
              opt.articles / buildSeconds, std::max(0.0, buildPeak));
  std::printf("index on disk: %.1f MB under %s\n", DirectoryBytes(opt.dir) / 1e6, opt.dir.c_str());

  // Latencies from one thread, each list of queries in turn.
  const struct {
    const char* name;
    const std::vector<std::string>& queries;
  } kinds[] = {{"one word", corpus.oneWord}, {"two words", corpus.twoWords}, {"phrase", corpus.phrases}};
  if (opt.perQuery) {
    for (const auto& kind : kinds) {
      for (const std::string& q : kind.queries) {
        std::vector<double> us;
        std::size_t total = 0;
        std::string suggestion;
        for (int i = 0; i < 20; ++i) {
          const auto start = Clock::now();
          auto results = index.Search(q);
          us.push_back(Microseconds(Clock::now() - start));
          if (results) total = results->total, suggestion = results->suggestion;
        }
        std::printf("  %-10s %-40s %8zu matches, p50 %7.0f µs %s\n", kind.name, q.c_str(), total, Of(us).p50,
                    suggestion.c_str());
      }
    }
  }
  constexpr int kRounds = 2000;
  std::printf("\nqueries from one thread, %d each (µs):\n", kRounds);
  std::printf("%-10s %9s %9s %11s %11s %12s %9s %9s %9s\n", "kind", "p50", "p99", "+snip p50", "+snip p99",
              "matches avg", "scan p50", "scan p99", "p99/scan");
  for (const auto& kind : kinds) {
    std::vector<double> searchUs, pageUs;
    double matches = 0;
    for (int i = 0; i < kRounds; ++i) {
      const std::string& q = kind.queries[static_cast<std::size_t>(i) % kind.queries.size()];
      const auto start = Clock::now();
      auto results = index.Search(q);
      const auto searched = Clock::now();
      if (!results) return Fail(results.error().Text());
      std::size_t snippetBytes = 0;
      for (const search::Hit& hit : results->hits)
        snippetBytes += results->highlight.Snippet(texts[static_cast<std::size_t>(hit.id - 1)]).size();
      const auto done = Clock::now();
      if (!results->hits.empty() && snippetBytes == 0) return Fail("empty snippets for " + q);
      searchUs.push_back(Microseconds(searched - start));
      pageUs.push_back(Microseconds(done - start));
      matches += static_cast<double>(results->total);
    }
    std::vector<double> scanUs;
    for (std::size_t i = 0; i < kind.queries.size() * 3; ++i) {
      const auto words = QueryWords(kind.queries[i % kind.queries.size()]);
      const auto start = Clock::now();
      volatile std::size_t found = Scan(texts, words);
      (void)found;
      scanUs.push_back(Microseconds(Clock::now() - start));
    }
    const Percentiles s = Of(searchUs), p = Of(pageUs), scan = Of(scanUs);
    std::printf("%-10s %9.0f %9.0f %11.0f %11.0f %12.0f %9.0f %9.0f %9.3f\n", kind.name, s.p50, s.p99, p.p50,
                p.p99, matches / kRounds, scan.p50, scan.p99, s.p99 / scan.p99);
  }

  // Four threads at once: each search takes its own pooled reader.
  constexpr int kThreads = 4, kPerThread = 2000;
  std::vector<std::vector<double>> perThread(kThreads);
  std::atomic<bool> failed = false;
  const auto concurrentStart = Clock::now();
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          const std::string& q = corpus.twoWords[static_cast<std::size_t>(i + t) % corpus.twoWords.size()];
          const auto start = Clock::now();
          if (!index.Search(q)) failed = true;
          perThread[static_cast<std::size_t>(t)].push_back(Microseconds(Clock::now() - start));
        }
      });
    }
  }
  if (failed) return Fail("a concurrent search failed");
  const double concurrentSeconds = std::chrono::duration<double>(Clock::now() - concurrentStart).count();
  std::vector<double> all;
  for (auto& v : perThread) all.insert(all.end(), v.begin(), v.end());
  const Percentiles c = Of(all);
  std::printf("\ntwo-word queries from %d threads: %.0f queries/s, p50 %.0f µs, p99 %.0f µs\n", kThreads,
              kThreads * kPerThread / concurrentSeconds, c.p50, c.p99);

  // What a reader of its own for every search would cost instead of the pool.
  const fs::path generation = opt.dir / ("generation-" + std::to_string(index.Generation()));
  std::vector<double> openUs;
  for (int i = 0; i < 200; ++i) {
    const auto start = Clock::now();
    Xapian::Database db(generation.string());
    openUs.push_back(Microseconds(Clock::now() - start));
  }
  std::printf("opening a reader (what the pool saves per search): p50 %.0f µs\n", Of(openUs).p50);

  const double rssAfter = RssMiB();
  std::printf(
      "\nresident memory with the index built and searched: +%.1f MiB (target: at most 64 MiB, %.2f of it)\n",
      rssAfter - rssBefore, (rssAfter - rssBefore) / 64.0);

  if (opt.inmemory) {
    // The same documents in Xapian's in-memory backend, for comparison.
    const double inmemoryBefore = RssMiB();
    const auto start = Clock::now();
    Xapian::WritableDatabase db(std::string(), Xapian::DB_BACKEND_INMEMORY);
    Xapian::TermGenerator terms;
    terms.set_stemmer(Xapian::Stem("russian"));
    terms.set_stemming_strategy(Xapian::TermGenerator::STEM_ALL_Z);
    for (const auto& a : corpus.articles) {
      Xapian::Document doc;
      terms.set_document(doc);
      terms.index_text(a.title, 5);
      terms.increase_termpos(100);
      terms.index_text(a.tags, 5);
      terms.increase_termpos(100);
      terms.index_text(search::PlainText(a.html));
      db.add_document(doc);
    }
    db.commit();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("Xapian in-memory backend, same documents: build %.1f s, resident memory +%.1f MiB\n",
                seconds, RssMiB() - inmemoryBefore);
  }
  opened->reset();
  std::error_code ignored;
  if (ownDir) fs::remove_all(opt.dir, ignored);
  return 0;
}
