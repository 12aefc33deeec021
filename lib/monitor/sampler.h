#pragma once

#include <cstdint>
#include <filesystem>

#include "lib/monitor/proc.h"
#include "lib/monitor/sample.h"

namespace monitor {

// Sampler reads one Sample from a /proc tree per Take(). CPU figures cover
// the time since the previous Take; the first covers the time since boot
// (host) and since the process started (process). A figure whose source
// cannot be read is 0 in that sample. One caller at a time.
class Sampler {
 public:
  explicit Sampler(std::filesystem::path proc_root = "/proc");

  Sample Take();

 private:
  double ProcessCpu();
  double HostCpu();
  std::uint64_t ProcessRam();
  void Connections(Sample& sample);
  void HostMemory(Sample& sample);
  double LoadAverage();

  std::filesystem::path root_;
  long ticks_per_second_;
  std::uint64_t page_size_;
  proc::CpuTimes host_before_{};  // zero: the first reading counts from boot
  std::uint64_t process_ticks_before_ = 0;
  double process_seconds_before_ = -1;  // boot clock of the previous reading; < 0 before the first
};

}  // namespace monitor
