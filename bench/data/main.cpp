// Writes the benchmarks' blog as SQL to standard output, or its summary.
//
//   bench_data_gen > data.sql      then, on an empty database:
//   mariadb blog < db/schema.sql && mariadb blog < data.sql
//   bench_data_gen --summary       one line: articles, tags, links, bytes
//
// The output is the same on every run and machine; bench/pages/run makes it
// afresh each time, bench/db and bench/tmpl link the generator itself.

#include <cstdio>
#include <string_view>

#include "bench/data/data_set.h"
#include "bench/data/sql.h"

int main(int argc, char** argv) {
  const benchdata::DataSet data = benchdata::Generate();
  if (argc == 2 && std::string_view(argv[1]) == "--summary") {
    std::printf("%s\n", benchdata::Summary(data).c_str());
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: bench_data_gen [--summary] > data.sql\n");
    return 2;
  }
  const std::string sql = benchdata::ToSql(data);
  return std::fwrite(sql.data(), 1, sql.size(), stdout) == sql.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
