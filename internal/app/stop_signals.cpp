/*
 * Handles stop requests on ordinary threads: a watcher polls for the two blocked signals and runs
 * the stop function on a second thread, which leaves the watcher free to notice another signal.
 * The signals must already be blocked when the watcher starts, because it inherits its mask from
 * the constructing thread.
 */
#include "internal/app/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "lib/logger/logger.h"

namespace app {
namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// How often the watcher looks whether it should end.
constexpr long kPollNanoseconds = 100'000'000;

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(std::function<void()> stop)
    : stop_(std::move(stop)), watcher_([this] { Watch(); }) {}

StopSignals::~StopSignals() {
  done_ = true;
  // The watcher ends within about one poll interval (100 ms) and must go first, as it may still be
  // assigning stopper_.
  watcher_.join();
  if (stopper_.joinable()) stopper_.join();
}

void StopSignals::Watch() {
  const sigset_t set = StopSet();
  const timespec poll{0, kPollNanoseconds};
  while (!done_) {
    const int signal = sigtimedwait(&set, nullptr, &poll);
    if (signal < 0) continue;  // EAGAIN (time to look again) or EINTR
    if (requested_.exchange(true)) {
      logger::Print(std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") + " again: stopping at once");
      _exit(128 + signal);
    }
    logger::Print(std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") +
                  ": stopping, requests under way may finish (a second signal stops at once)");
    stopper_ = std::jthread(stop_);
  }
}

}  // namespace app
