// Times the cache check's one query over the benchmarks' blog: how long a
// check takes (median and slowest of the runs), so that an interval can be
// chosen with its cost in view. Prints one line per table size.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/data/data_set.h"
#include "bench/data/sql.h"
#include "internal/services/cachecheck/cachecheck.h"
#include "lib/mysql/db.h"
#include "tests/support/mariadb/mariadb.h"

namespace {

int Fail(const std::string& why) {
  std::fprintf(stderr, "bench_cachecheck: %s\n", why.c_str());
  return 1;
}

constexpr int kRuns = 200;

}  // namespace

int main() {
  auto settings = testsupport::mariadb::Start();
  if (!settings) return Fail(settings.error().Text());
  if (auto reset = testsupport::mariadb::ResetSchema(); !reset) return Fail(reset.error().Text());
  const benchdata::DataSet data = benchdata::Generate();
  if (auto loaded = testsupport::mariadb::Exec(benchdata::ToSql(data)); !loaded)
    return Fail(loaded.error().Text());
  auto db = mysql::Open(settings->MysqlConfig());
  if (!db) return Fail(db.error().Text());

  // The generated blog, then ten times its articles (copies under new ids).
  for (int copies : {1, 10}) {
    for (int i = 1; i < copies; ++i) {
      const std::string offset = std::to_string(i * 1000);
      auto copied = testsupport::mariadb::Exec(
          "INSERT INTO article (id, url, publish_time, title, text, is_active, preview_text, image) "
          "SELECT id + " +
          offset + ", CONCAT(url, '-" + offset +
          "'), publish_time, title, text, is_active, "
          "preview_text, image FROM article WHERE id < 1000");
      if (!copied) return Fail(copied.error().Text());
    }
    std::vector<double> ms;
    for (int run = 0; run < kRuns; ++run) {
      const auto start = std::chrono::steady_clock::now();
      auto fingerprint = cachecheck::TableChecksums(**db);
      const auto took = std::chrono::steady_clock::now() - start;
      if (!fingerprint) return Fail(fingerprint.error().Text());
      ms.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    std::sort(ms.begin(), ms.end());
    auto count = (*db)->QueryRow(context::Background(), "SELECT COUNT(*), SUM(LENGTH(text)) FROM article");
    std::int64_t articles = 0;
    std::string bytes;
    if (auto scanned = count.Scan(articles, bytes); !scanned) return Fail(scanned.error().Text());
    std::printf("cache check over %lld articles (%s bytes of text): median %.2f ms, slowest %.2f ms of %d\n",
                static_cast<long long>(articles), bytes.c_str(), ms[ms.size() / 2], ms.back(), kRuns);
  }
  return 0;
}
