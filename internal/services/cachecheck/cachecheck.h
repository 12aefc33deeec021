#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/env.h"
#include "lib/error/error.h"
#include "lib/mysql/db.h"

namespace cachecheck {

// Keeps the page cache of one instance in step with a database that other
// instances (or SQL from outside) change: at a fixed interval it reads a
// fingerprint of the article, tag and article_tag tables and empties the
// cache when the fingerprint differs from the one read before.

// A text that changes with every insert, update or delete in the tables the
// pages are built from.
using ReadFingerprint = std::function<error::Expected<std::string>()>;

// The fingerprint through the pool: one "CHECKSUM TABLE article, tag,
// article_tag", exact over the rows' contents, with a cost that grows with
// the tables' size (it reads them) and no table or trigger of its own. It
// does not depend on when the server last started.
error::Expected<std::string> TableChecksums(mysql::DB& db);

// Watcher decides, one check at a time, whether the cache must go:
// - the first fingerprint read, and every one that differs from the last
//   read, empty the cache;
// - the check after such a change empties it once more, for pages that a
//   request built from the old rows but stored after the first emptying;
// - a check that cannot read the fingerprint empties nothing and keeps the
//   last one read; the failure is logged once until a read succeeds again.
class Watcher {
 public:
  using Log = std::function<void(std::string_view)>;
  Watcher(ReadFingerprint read, std::shared_ptr<interfaces::ICache> cache, Log log);

  // Runs one check; true when it emptied the cache.
  bool Check();

 private:
  ReadFingerprint read_;
  std::shared_ptr<interfaces::ICache> cache_;
  Log log_;
  std::optional<std::string> last_;
  bool flushAgain_ = false;
  bool failing_ = false;
};

// Service runs a Watcher every interval on a thread of its own, the first
// check when it is made.
class Service {
 public:
  Service(Watcher watcher, std::chrono::milliseconds interval);
  // Stops the checks. A check still waiting on the database after a short
  // while is left to finish on its own; it holds what it uses.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The service from CACHE_CHECK_SECONDS: none (null) when the setting is 0,
// so that the cache is emptied only by this instance's own writes.
std::unique_ptr<Service> Init(const interfaces::IEnv& env, std::shared_ptr<mysql::DB> db,
                              std::shared_ptr<interfaces::ICache> cache);

}  // namespace cachecheck
