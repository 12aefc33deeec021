#pragma once

#include <cstdint>

namespace monitor {

// Figures of this process in one sample.
struct ProcessFigures {
  double cpu = 0;           // percent of one CPU over the last interval, divided by 10
  std::uint64_t ram = 0;    // resident memory, bytes
  std::uint64_t conns = 0;  // TCP sockets this process holds open

  friend bool operator==(const ProcessFigures&, const ProcessFigures&) = default;
};

// Figures of the host (its network namespace for connections) in one sample.
struct HostFigures {
  double cpu = 0;               // percent of all CPUs over the last interval
  std::uint64_t ram = 0;        // used memory (total - available), bytes
  std::uint64_t total_ram = 0;  // bytes
  double load_avg = 0;          // one-minute load average
  std::uint64_t conns = 0;      // entries of /proc/net/tcp and tcp6

  friend bool operator==(const HostFigures&, const HostFigures&) = default;
};

// One set of figures, all read by the same pass over /proc.
struct Sample {
  ProcessFigures process;
  HostFigures host;

  friend bool operator==(const Sample&, const Sample&) = default;
};

}  // namespace monitor
