// Operations per second of the article store (pool, prepared statements,
// rows read into records) beside a raw Connector/C loop that runs the same
// statements on one connection per thread, from 1 and from 16 threads, over
// the benchmarks' blog (bench/data).
//
//   bench_db [seconds per measurement, default 1; each is taken three times]

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/data/data_set.h"
#include "bench/data/sql.h"
#include "bench/db/raw_client.h"
#include "internal/repositories/article_repository.h"
#include "tests/support/mariadb/mariadb.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;

// Runs op on each of threads threads until the time is up; op(thread, i)
// returns false on a failure. Returns operations per second, or -1.
double Measure(int threads, double seconds, const std::function<bool(int, long)>& op) {
  std::atomic<long> done{0};
  std::atomic<bool> failed{false};
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  const auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      long i = 0;
      for (; Clock::now() < deadline; ++i) {
        if (!op(t, i)) {
          failed = true;
          break;
        }
      }
      done += i;
    });
  }
  for (auto& t : pool) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return failed ? -1 : static_cast<double>(done) / elapsed;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "bench_db: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  auto settings = testsupport::mariadb::Start();
  if (!settings) return Fail(settings.error().Text());
  if (auto reset = testsupport::mariadb::ResetSchema(); !reset) return Fail(reset.error().Text());
  const benchdata::DataSet data = benchdata::Generate();
  if (auto loaded = testsupport::mariadb::Exec(benchdata::ToSql(data)); !loaded)
    return Fail(loaded.error().Text());
  // The whole-article reads cycle through the published articles.
  const std::vector<models::ArticlePreview> published = benchdata::PublishedPreviews(data);
  const std::size_t list_size = published.size();
  auto slug = [&](long i) -> const std::string& {
    return published[static_cast<std::size_t>(i) % list_size].URL;
  };
  std::size_t list_bytes = 0;
  for (const models::ArticlePreview& p : published)
    list_bytes += p.URL.size() + p.Title.size() + p.PublishTime.size() + p.PreviewText.String.size() +
                  p.Image.String.size();

  const context::Context ctx = context::Background();
  // The store over a fresh pool keeping max_idle idle connections; ops/s
  // and the logins the pool made meanwhile.
  auto measure_ours = [&](bool list, int threads, std::size_t max_idle) -> std::pair<double, std::size_t> {
    auto db = mysql::Open(settings->MysqlConfig());
    if (!db) return {-1, 0};
    (*db)->SetMaxIdleConns(max_idle);
    auto articles = repositories::NewArticleRepository(*db);
    const double rate = Measure(threads, seconds, [&](int, long i) {
      if (list) {
        auto got = articles->GetAllPreview(ctx);
        return got && got->size() == list_size;
      }
      return articles->GetByURL(ctx, slug(i)).has_value();
    });
    return {rate, (*db)->GetStats().Connects};
  };

  std::printf("data set: %s\n", benchdata::Summary(data).c_str());
  std::printf("GetAllPreview reads %zu rows, %zu bytes of text; GetByURL one of them with its body\n\n",
              list_size, list_bytes);
  std::printf("ours: the article store over the pool as the server uses it (at most 2 idle connections)\n");
  std::printf("ours, idle=N: the same pool keeping as many idle connections as threads\n");
  std::printf("raw: Connector/C on one connection per thread, the same statements\n\n");
  std::printf("%-14s %7s %11s %8s %13s %11s %9s %14s\n", "operation", "threads", "ours op/s", "logins",
              "ours,idle=N", "raw op/s", "raw/ours", "raw/ours,idle");
  for (const char* operation : {"GetAllPreview", "GetByURL"}) {
    const bool list = std::string(operation) == "GetAllPreview";
    for (int threads : {1, 16}) {
      std::vector<std::unique_ptr<RawClient>> clients;
      for (int t = 0; t < threads; ++t) {
        clients.push_back(std::make_unique<RawClient>(*settings));
        if (!clients.back()->ok()) return Fail(clients.back()->error());
      }
      auto measure_raw = [&] {
        return Measure(threads, seconds, [&](int t, long i) {
          if (list) {
            std::vector<models::ArticlePreview> got;
            return clients[t]->GetAllPreview(got) && got.size() == list_size;
          }
          models::Article got;
          return clients[t]->GetByURL(slug(i), got);
        });
      };

      // The machine may be busy with other work: the three take turns, and
      // the best of each over the rounds counts.
      double ours = 0, ours_idle = 0, raw = 0;
      std::size_t logins = 0;
      bool failed = false;
      for (int round = 0; round < kRounds; ++round) {
        const auto [rate, made] = measure_ours(list, threads, 2);
        const double rate_idle = measure_ours(list, threads, static_cast<std::size_t>(threads)).first;
        const double rate_raw = measure_raw();
        failed = failed || rate < 0 || rate_idle < 0 || rate_raw < 0;
        if (rate > ours) std::tie(ours, logins) = std::tie(rate, made);
        ours_idle = std::max(ours_idle, rate_idle);
        raw = std::max(raw, rate_raw);
      }

      if (failed) return Fail(std::string(operation) + " failed");
      std::printf("%-14s %7d %11.0f %8zu %13.0f %11.0f %9.2f %14.2f\n", operation, threads, ours, logins,
                  ours_idle, raw, raw / ours, raw / ours_idle);
    }
  }
  std::printf("target: raw/ours at most 1.20\n");
  return 0;
}
