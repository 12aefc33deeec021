#include "internal/services/schedule/schedule.h"

#include <algorithm>
#include <condition_variable>
#include <thread>
#include <utility>

#include "internal/helpers/datetime.h"
#include "lib/context/context.h"
#include "lib/logger/logger.h"

namespace schedule {
namespace {

// How long stopping waits for a step that is still talking to the database.
constexpr auto kStopWait = std::chrono::seconds(1);

class systemClock final : public interfaces::IClock {
 public:
  TimePoint Now() const override { return std::chrono::system_clock::now(); }
};

}  // namespace

std::shared_ptr<const interfaces::IClock> SystemClock() { return std::make_shared<const systemClock>(); }

Watcher::Watcher(ReadNext read, std::shared_ptr<interfaces::ICache> cache,
                 std::shared_ptr<const interfaces::IClock> clock, Log log)
    : read_(std::move(read)),
      cache_(std::move(cache)),
      clock_(std::move(clock)),
      log_(std::move(log)),
      told_(cache_->Generation()),
      began_(helpers::LocalDateTime(clock_->Now())) {}

void Watcher::GenerationEnds(std::uint64_t next) {
  std::string now = helpers::LocalDateTime(clock_->Now());
  std::lock_guard guard(lock_);
  told_ = next;
  began_ = std::move(now);
}

std::chrono::milliseconds Watcher::Step() {
  std::uint64_t generation = 0;
  std::string since;
  {
    std::lock_guard guard(lock_);
    generation = told_;
    since = began_;
  }
  if (readFor_ != generation) {
    auto next = read_(since);
    if (!next) {
      if (!failing_) log_("scheduled articles: cannot read the next publish time: " + next.error().Text());
      failing_ = true;
      return kRetry;
    }
    if (failing_) log_("scheduled articles: the database answers again");
    failing_ = false;
    next_ = std::move(*next);
    readFor_ = generation;
  }
  // A time at or before one already ended for (no store gives one, as it
  // reads after the generation's beginning) would end generation after
  // generation; it waits for the next generation instead.
  if (!next_ || (endedFor_ && *next_ <= *endedFor_)) return kMaxWait;
  const interfaces::IClock::TimePoint now = clock_->Now();
  // Stored texts and the local time order alike as texts.
  if (*next_ <= helpers::LocalDateTime(now)) {
    endedFor_ = next_;
    cache_->FlushAll();  // tells GenerationEnds, so the next step reads again
    return std::chrono::milliseconds(0);
  }
  auto due = helpers::ParseDateTime(*next_);
  if (!due) return kMaxWait;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(helpers::LocalToSystem(*due) - now);
  return std::clamp(wait, std::chrono::milliseconds(1), kMaxWait);
}

struct Service::State {
  explicit State(std::shared_ptr<Watcher> w) : watcher(std::move(w)) {}

  const std::shared_ptr<Watcher> watcher;
  std::mutex mutex;
  std::condition_variable changed;
  bool woken = false;
  bool stop = false;
  bool ended = false;
};

Service::Service(std::shared_ptr<Watcher> watcher, interfaces::ICache& cache)
    : state_(std::make_shared<State>(std::move(watcher))) {
  // The cache outlives no one's need of the state: it holds it weakly.
  cache.OnGenerationEnd([weak = std::weak_ptr<State>(state_)](std::uint64_t next) {
    const std::shared_ptr<State> state = weak.lock();
    if (!state) return;
    state->watcher->GenerationEnds(next);
    std::lock_guard guard(state->mutex);
    state->woken = true;
    state->changed.notify_all();
  });
  // The thread holds the state, so a step that outlives the service still
  // has its watcher, its database and its cache.
  std::thread([state = state_] {
    std::unique_lock lock(state->mutex);
    while (!state->stop) {
      state->woken = false;
      lock.unlock();
      const std::chrono::milliseconds wait = state->watcher->Step();
      lock.lock();
      state->changed.wait_for(lock, wait, [&] { return state->stop || state->woken; });
    }
    state->ended = true;
    state->changed.notify_all();
  }).detach();
}

Service::~Service() {
  std::unique_lock lock(state_->mutex);
  state_->stop = true;
  state_->changed.notify_all();
  state_->changed.wait_for(lock, kStopWait, [&] { return state_->ended; });
}

std::unique_ptr<Service> Init(std::shared_ptr<const interfaces::IArticleRepository> articles,
                              std::shared_ptr<interfaces::ICache> cache,
                              std::shared_ptr<const interfaces::IClock> clock) {
  interfaces::ICache& listened = *cache;
  auto watcher = std::make_shared<Watcher>(
      [articles = std::move(articles)](std::string_view after) {
        return articles->NextScheduled(context::Background(), after);
      },
      std::move(cache), std::move(clock), [](std::string_view line) { logger::Print(line); });
  return std::make_unique<Service>(std::move(watcher), listened);
}

}  // namespace schedule
