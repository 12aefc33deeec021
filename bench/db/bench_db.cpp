// Operations per second of the article store (pool, prepared statements,
// rows read into records) beside a raw Connector/C loop that runs the same
// statements on one connection per thread, from 1 and from 16 threads, over
// the benchmarks' blog (bench/data). Then the first visit of every article
// page in a fresh process, one after the other: the reads an article page
// makes on a cache miss, through a new pool, with the server's count of
// prepared statements before, during and after.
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
#include "internal/repositories/tag_repository.h"
#include "tests/support/mariadb/mariadb.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr int kFirstVisitRounds = 7;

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

// The server's global status counter name, read through the text protocol
// (which prepares nothing); -1 on a failure.
long GlobalStatus(mysql::DB& db, const char* name) {
  std::string variable, value;
  auto read = db.QueryRow(context::Background(), std::string("SHOW GLOBAL STATUS LIKE '") + name + "'")
                  .Scan(variable, value);
  return read ? std::stol(value) : -1;
}

struct FirstVisits {
  double seconds = 0;
  double by_url_seconds = 0;  // of them in GetByURL, the one query with a bound value
  double text_seconds = 0;    // and in the two others
  long queries = 0;
  // Com_stmt_prepare less Com_stmt_reprepare (the server's own prepares
  // after a table change): before the first page, after it, after page 10,
  // after every page. Then the statements left open, and the logins.
  long prepares[4] = {};
  long open_statements = 0;
  std::size_t logins = 0;
};

// What an article page reads on a cache miss (the article by its slug, the
// used tags, the list of previews), for every published article once, in
// order, on one thread, through a fresh pool as a freshly started server has.
error::Expected<FirstVisits> VisitEveryArticleOnce(const testsupport::mariadb::Settings& settings,
                                                   mysql::DB& observer,
                                                   const std::vector<models::ArticlePreview>& published,
                                                   const mysql::Options& options) {
  ERROR_TRY_ASSIGN(auto db, mysql::Open(settings.MysqlConfig(), options));
  // Start-up pings, so the first page finds one connection logged in.
  ERROR_TRY(db->Ping(context::Background()));
  auto articles = repositories::NewArticleRepository(db);
  auto tags = repositories::NewTagRepository(db);
  const context::Context ctx = context::Background();
  auto prepares = [&] {
    return GlobalStatus(observer, "Com_stmt_prepare") - GlobalStatus(observer, "Com_stmt_reprepare");
  };
  FirstVisits visits;
  visits.prepares[0] = prepares();
  const auto start = Clock::now();
  auto paused = Clock::duration::zero();  // reading the counters does not count
  for (std::size_t page = 0; page < published.size(); ++page) {
    const auto by_url_start = Clock::now();
    ERROR_TRY_ASSIGN(const auto article, articles->GetByURL(ctx, published[page].URL));
    visits.by_url_seconds += std::chrono::duration<double>(Clock::now() - by_url_start).count();
    if (article.URL != published[page].URL) return error::Fail("GetByURL read the wrong article");
    const auto text_start = Clock::now();
    ERROR_TRY(tags->GetAllUsed(ctx, models::PublishedBy::Ever()));
    ERROR_TRY_ASSIGN(const auto previews, articles->GetAllPreview(ctx, models::PublishedBy::Ever()));
    visits.text_seconds += std::chrono::duration<double>(Clock::now() - text_start).count();
    if (previews.size() != published.size()) return error::Fail("GetAllPreview missed articles");
    visits.queries += 3;
    if (page == 0 || page == 9) {
      const auto pause = Clock::now();
      visits.prepares[page == 0 ? 1 : 2] = prepares();
      paused += Clock::now() - pause;
    }
  }
  visits.seconds = std::chrono::duration<double>(Clock::now() - start - paused).count();
  visits.prepares[3] = prepares();
  visits.open_statements = GlobalStatus(observer, "Prepared_stmt_count");
  visits.logins = db->GetStats().Connects;
  return visits;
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
        auto got = articles->GetAllPreview(ctx, models::PublishedBy::Ever());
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
  std::printf("raw: Connector/C on one connection per thread, the same statements (prepared once)\n\n");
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
  std::printf("target: raw/ours at most 1.20\n\n");

  auto observer = mysql::Open(settings->MysqlConfig());
  if (!observer) return Fail(observer.error().Text());
  std::printf(
      "first visit of every article page in a fresh process, sequentially: %zu pages, 3 queries each\n",
      list_size);
  std::printf(
      "(GetByURL with a bound slug, GetAllUsed and GetAllPreview as text); prepares = the server's\n");
  std::printf("Com_stmt_prepare less Com_stmt_reprepare since the start, after page 1, 10 and %zu\n",
              list_size);
  std::printf("%-20s %10s %9s %10s %9s %7s %8s %6s %9s %9s %7s\n", "statements", "queries/s", "pages/s",
              "GetByURL/s", "others/s", "page 1", "page 10", "all", "per page", "left open", "logins");
  struct Variant {
    const char* name;
    std::size_t kept;
    FirstVisits best;
    double by_url_seconds = 0;  // the fastest sweeps' of each kind of query, on their own
    double text_seconds = 0;
  };
  Variant variants[] = {{"kept per connection", 64, {}, 0, 0}, {"prepared per call", 0, {}, 0, 0}};
  // The variants take turns, and the fastest sweep of each counts.
  for (int round = 0; round < kFirstVisitRounds; ++round) {
    for (Variant& variant : variants) {
      mysql::Options options;
      options.MaxPreparedPerConn = variant.kept;
      auto visits = VisitEveryArticleOnce(*settings, **observer, published, options);
      if (!visits) return Fail("first visits: " + visits.error().Text());
      if (round == 0 || visits->seconds < variant.best.seconds) variant.best = *visits;
      if (round == 0 || visits->by_url_seconds < variant.by_url_seconds)
        variant.by_url_seconds = visits->by_url_seconds;
      if (round == 0 || visits->text_seconds < variant.text_seconds)
        variant.text_seconds = visits->text_seconds;
    }
  }
  for (const Variant& variant : variants) {
    const FirstVisits& best = variant.best;
    const long all = best.prepares[3] - best.prepares[0];
    std::printf("%-20s %10.0f %9.0f %10.0f %9.0f %7ld %8ld %6ld %9.2f %9ld %7zu\n", variant.name,
                static_cast<double>(best.queries) / best.seconds,
                static_cast<double>(list_size) / best.seconds,
                static_cast<double>(list_size) / variant.by_url_seconds,
                2.0 * static_cast<double>(list_size) / variant.text_seconds,
                best.prepares[1] - best.prepares[0], best.prepares[2] - best.prepares[0], all,
                static_cast<double>(all) / static_cast<double>(list_size), best.open_statements, best.logins);
  }
  std::printf(
      "target: with statements kept, prepares after page 1 = after every page (one per connection)\n");
  std::printf("the machine may be shared with other work: rates are the best of %d sweeps each\n",
              kFirstVisitRounds);
  return 0;
}
