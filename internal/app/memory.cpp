#include "internal/app/memory.h"

#include <malloc.h>
#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace app {
namespace {

// One arena per CPU the process may run on, at most 4: allocation scales
// with the worker threads (which match the CPUs) without a heap per thread.
int ArenaCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int cpus = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::clamp(cpus, 1, 4);
}

}  // namespace

MemoryKeeper::MemoryKeeper(std::chrono::milliseconds trimEvery) {
  mallopt(M_ARENA_MAX, ArenaCount());
  if (trimEvery <= std::chrono::milliseconds::zero()) return;
  trimmer_ = std::jthread([trimEvery](std::stop_token stop) {
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock guard(lock);
    for (;;) {
      wake.wait_for(guard, stop, trimEvery, [] { return false; });
      if (stop.stop_requested()) return;
      malloc_trim(0);
    }
  });
}

MemoryKeeper::~MemoryKeeper() = default;  // the jthread asks its loop to stop and joins it

}  // namespace app
