#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace app {

// Blocks SIGINT and SIGTERM for the calling thread and every thread it
// starts later. Call first in main, before any thread exists, so that the
// signals reach the process only through StopSignals.
void BlockStopSignals();

// StopSignals takes SIGINT and SIGTERM on a thread of its own (sigtimedwait
// on the blocked signals, so nothing runs in a signal handler). The first
// one logs a line and runs `stop` on another thread of its own; a second
// one ends the process at once with status 128 + the signal's number (130
// for SIGINT, 143 for SIGTERM), whatever the stop is doing.
class StopSignals {
 public:
  explicit StopSignals(std::function<void()> stop);
  // Stops watching and waits for `stop` if it was started.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Whether a first signal came.
  bool Requested() const { return requested_.load(); }

 private:
  void Watch();

  std::function<void()> stop_;
  std::atomic<bool> requested_ = false;
  std::atomic<bool> done_ = false;
  std::jthread stopper_;  // touched only by the watcher thread until it is joined
  std::jthread watcher_;
};

}  // namespace app
