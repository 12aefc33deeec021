#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "internal/interfaces/cache.h"
#include "internal/interfaces/clock.h"
#include "internal/interfaces/repository.h"
#include "lib/error/error.h"

namespace schedule {

// Scheduled publishing: an article published with a later publish time
// stays out of every public read until its time (models::PublishedBy), and
// at that time the page cache's generation ends as if by a write, so that
// nothing kept from before (pages, feeds, the blog index, what listens to
// the generation's end) hides it any longer. Each instance does this by its
// own clock, without a write or a request.

// The clock of the machine.
std::shared_ptr<const interfaces::IClock> SystemClock();

// The earliest publish time later than `after` (stored date-time texts),
// none when no article waits.
using ReadNext = std::function<error::Expected<std::optional<std::string>>(std::string_view after)>;

// Watcher decides, one step at a time, when the generation must end:
// - once per generation it reads the next scheduled time after the moment
//   that generation began (told by ICache::OnGenerationEnd, so that every
//   read of the generation is at least as late), the moment it was made for
//   the first;
// - a step at or after that time ends the generation (FlushAll), which
//   begins the next one;
// - a read that fails ends nothing and is tried again kRetry later; the
//   failure is logged once until a read succeeds again.
class Watcher {
 public:
  using Log = std::function<void(std::string_view)>;
  Watcher(ReadNext read, std::shared_ptr<interfaces::ICache> cache,
          std::shared_ptr<const interfaces::IClock> clock, Log log);

  // The generation's end as the cache tells it: `next` begins now. The
  // watcher learns of generations only so (Service adds it as a listener).
  // Any thread.
  void GenerationEnds(std::uint64_t next);
  // Runs one step; gives how long until the next step is due (never more
  // than kMaxWait, so that a clock set anew is noticed). One thread.
  std::chrono::milliseconds Step();

  static constexpr std::chrono::milliseconds kMaxWait{30'000};
  static constexpr std::chrono::milliseconds kRetry{5'000};

 private:
  ReadNext read_;
  std::shared_ptr<interfaces::ICache> cache_;
  std::shared_ptr<const interfaces::IClock> clock_;
  Log log_;

  std::mutex lock_;  // guards told_ and began_
  // The latest generation told, and when it began by the clock's local time.
  std::uint64_t told_;
  std::string began_;

  // Only Step's thread touches these.
  std::optional<std::uint64_t> readFor_;  // the generation whose next time is read
  std::optional<std::string> next_;
  std::optional<std::string> endedFor_;  // the latest time a generation was ended for
  bool failing_ = false;
};

// Service runs a Watcher on a thread of its own: it listens to the cache's
// generation ends (which wake it) and steps when a step is due.
class Service {
 public:
  // Adds the listener to `cache`; call before requests come.
  Service(std::shared_ptr<Watcher> watcher, interfaces::ICache& cache);
  // Stops the steps. A step still waiting on the database after a short
  // while is left to finish on its own; it holds what it uses.
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The service over the article store and the machine's clock.
std::unique_ptr<Service> Init(std::shared_ptr<const interfaces::IArticleRepository> articles,
                              std::shared_ptr<interfaces::ICache> cache,
                              std::shared_ptr<const interfaces::IClock> clock);

}  // namespace schedule
