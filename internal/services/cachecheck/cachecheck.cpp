/*
 * Polls a fingerprint of the database tables and empties the page cache when it moves.
 * TableChecksums reads the fingerprint, Watcher compares it with the last one, and Service repeats
 * the check on a detached thread that shares its State. The watcher has no lock: the constructor
 * runs the first check before the thread starts, and afterwards only the thread uses it.
 */
#include "internal/services/cachecheck/cachecheck.h"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "internal/services/env/settings.h"
#include "lib/context/context.h"
#include "lib/logger/logger.h"

namespace cachecheck {

namespace {
// How long stopping waits for a check that is still talking to the database.
constexpr auto kStopWait = std::chrono::seconds(1);
}  // namespace

error::Expected<std::string> TableChecksums(mysql::DB& db) {
  ERROR_TRY_ASSIGN(mysql::Rows rows,
                   db.Query(context::Background(), "CHECKSUM TABLE article, tag, article_tag"));
  std::string fingerprint;
  while (rows.Next()) {
    std::string table;
    mysql::NullString checksum;
    ERROR_TRY(rows.Scan(table, checksum));
    // NULL: the table is missing, which no fingerprint can stand for.
    if (!checksum.Valid) return error::Fail("cache check: no checksum for table " + table);
    fingerprint += table + "=" + checksum.String + ";";
  }
  // Checked after the loop, so that rows cut short by an error count as a failed read and not as a
  // changed fingerprint.
  ERROR_TRY(rows.Err());
  return fingerprint;
}

Watcher::Watcher(ReadFingerprint read, std::shared_ptr<interfaces::ICache> cache, Log log)
    : read_(std::move(read)), cache_(std::move(cache)), log_(std::move(log)) {}

bool Watcher::Check() {
  auto fingerprint = read_();
  if (!fingerprint) {
    if (!failing_) log_("cache check failed, the page cache is kept: " + fingerprint.error().Text());
    failing_ = true;
    return false;
  }
  if (failing_) log_("cache check: the database answers again");
  failing_ = false;
  const bool changed = !last_ || *last_ != *fingerprint;
  const bool flush = changed || flushAgain_;
  // Fingerprints A, A, B, B, B empty the cache on the first four checks and not on the fifth. A
  // failed read returns earlier and leaves this flag set, so the second emptying waits for the
  // next successful read.
  flushAgain_ = changed;
  last_ = std::move(*fingerprint);
  if (flush) cache_->FlushAll();
  return flush;
}

struct Service::State {
  explicit State(Watcher w, std::chrono::milliseconds i) : watcher(std::move(w)), interval(i) {}

  Watcher watcher;
  const std::chrono::milliseconds interval;
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  bool ended = false;
};

Service::Service(Watcher watcher, std::chrono::milliseconds interval)
    : state_(std::make_shared<State>(std::move(watcher), interval)) {
  state_->watcher.Check();
  // The thread holds the state, so a check that outlives the service still
  // has its watcher, its database and its cache.
  std::thread([state = state_] {
    std::unique_lock lock(state->mutex);
    // False means the interval passed without a stop, so a check is due; the interval counts from
    // the end of the previous check.
    while (!state->changed.wait_for(lock, state->interval, [&] { return state->stop; })) {
      // Released during the check, so the destructor can set `stop` without waiting for the
      // database.
      lock.unlock();
      state->watcher.Check();
      lock.lock();
    }
    state->ended = true;
    state->changed.notify_all();
  }).detach();
}

Service::~Service() {
  std::unique_lock lock(state_->mutex);
  state_->stop = true;
  state_->changed.notify_all();
  // Waiting releases the mutex, which the thread needs to set `ended`.
  state_->changed.wait_for(lock, kStopWait, [&] { return state_->ended; });
}

std::unique_ptr<Service> Init(const interfaces::IEnv& env, std::shared_ptr<mysql::DB> db,
                              std::shared_ptr<interfaces::ICache> cache) {
  const std::chrono::seconds interval = env.GetSettings().cacheCheckSeconds.value;
  if (interval == std::chrono::seconds::zero()) return nullptr;
  Watcher watcher([db = std::move(db)] { return TableChecksums(*db); }, std::move(cache),
                  [](std::string_view line) { logger::Print(line); });
  return std::make_unique<Service>(std::move(watcher), interval);
}

}  // namespace cachecheck
