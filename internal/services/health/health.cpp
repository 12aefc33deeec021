#include "internal/services/health/health.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "lib/context/context.h"
#include "lib/error/error.h"
#include "lib/http/ctx.h"
#include "lib/http/status.h"
#include "lib/mysql/db.h"

namespace health {
namespace {

constexpr auto kAnswerWithin = std::chrono::seconds(1);

enum class Outcome { kUp, kDown, kNoAnswer };

// The ping in flight and the result of the last one finished. A ping runs
// on a thread of its own, which holds this state, so a request that gives
// up after its second leaves it behind safely.
struct Probe {
  std::mutex mutex;
  std::condition_variable finished;
  bool running = false;
  std::uint64_t started = 0;  // pings begun
  std::uint64_t done = 0;     // the last ping finished
  bool up = false;            // its result

  static Outcome Check(const std::shared_ptr<Probe>& probe, mysql::DB& db) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWithin;
    std::unique_lock lock(probe->mutex);
    if (!probe->running) {
      try {
        std::thread([probe, &db, round = probe->started + 1] {
          // The deadline bounds the wait for a pooled connection; the ping itself
          // is bounded by the connection's read limit, so it may outlive it.
          const bool up = db.Ping(context::WithTimeout(kAnswerWithin)).has_value();
          std::lock_guard done_lock(probe->mutex);
          probe->running = false;
          probe->done = round;
          probe->up = up;
          probe->finished.notify_all();
        }).detach();
      } catch (const std::system_error&) {
        return Outcome::kNoAnswer;  // no thread to ping from: this instance is in trouble anyway
      }
      probe->running = true;
      ++probe->started;
    }
    const std::uint64_t round = probe->started;
    if (!probe->finished.wait_until(lock, deadline, [&] { return probe->done >= round; })) {
      return Outcome::kNoAnswer;
    }
    return probe->up ? Outcome::kUp : Outcome::kDown;
  }
};

}  // namespace

http::Handler HealthHandler(const interfaces::IApp& app) {
  auto probe = std::make_shared<Probe>();
  return [&app, probe](http::Ctx& c) -> error::Expected<void> {
    const Outcome outcome = Probe::Check(probe, app.GetDBService());
    c.SetHeader("Cache-Control", "no-store");
    c.ContentType("text/plain; charset=utf-8");
    switch (outcome) {
      case Outcome::kUp:
        return c.Send("ok");
      case Outcome::kDown:
        c.Status(http::status::kServiceUnavailable);
        return c.Send("database unreachable");
      case Outcome::kNoAnswer:
        break;
    }
    c.Status(http::status::kServiceUnavailable);
    return c.Send("database did not answer within 1 s");
  };
}

}  // namespace health
