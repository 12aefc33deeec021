/*
 * Counts the CPUs in the calling thread's affinity mask, so a program pinned to CPUs 0-3 gets 4,
 * and falls back to 1 when the mask cannot be read.
 */
#include "lib/http/detail/cpu_count.h"

#include <sched.h>

namespace http::detail {

std::size_t UsableCpuCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  int n = CPU_COUNT(&set);
  return n > 0 ? static_cast<std::size_t>(n) : 1;
}

}  // namespace http::detail
