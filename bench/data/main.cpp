// Writes the benchmarks' blog as SQL to standard output, or its summary.
//
//   bench_data_gen > data.sql      then, on an empty database:
//   mariadb blog < db/schema.sql && mariadb blog < data.sql
//   bench_data_gen --summary       one line: articles, tags, links, bytes
//   bench_data_gen --articles 10000 [--summary]
//                                  a blog of that many published articles
//                                  (default 100, the usual one)
//
// The output is the same on every run and machine; bench/pages/run makes it
// afresh each time, bench/db and bench/tmpl link the generator itself.

#include <charconv>
#include <cstdio>
#include <string_view>

#include "bench/data/data_set.h"
#include "bench/data/sql.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: bench_data_gen [--articles N] [--summary] > data.sql   (N: %d to %d, default %d)\n",
               benchdata::kMinPublished, benchdata::kMaxPublished, benchdata::kPublished);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int published = benchdata::kPublished;
  bool summary = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--summary") {
      summary = true;
    } else if (arg == "--articles" && i + 1 < argc) {
      const std::string_view n = argv[++i];
      auto [end, failed] = std::from_chars(n.data(), n.data() + n.size(), published);
      if (failed != std::errc() || end != n.data() + n.size() || published < benchdata::kMinPublished ||
          published > benchdata::kMaxPublished)
        return Usage();
    } else {
      return Usage();
    }
  }
  const benchdata::DataSet data = benchdata::Generate(published);
  if (summary) {
    std::printf("%s\n", benchdata::Summary(data).c_str());
    return 0;
  }
  const std::string sql = benchdata::ToSql(data);
  return std::fwrite(sql.data(), 1, sql.size(), stdout) == sql.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
