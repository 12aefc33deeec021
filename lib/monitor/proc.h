#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "lib/error/error.h"

// Parsers for the /proc texts the sampler reads, and the arithmetic that
// turns two readings into percentages. Pure functions over text, so they can
// be checked against fixed samples of each file.
namespace monitor::proc {

// The CPU counters of one process from /proc/<pid>/stat, in clock ticks.
struct ProcessTimes {
  std::uint64_t cpu_ticks = 0;    // user + system time
  std::uint64_t start_ticks = 0;  // start time after boot
};

// Cumulative counters of the aggregate "cpu" line of /proc/stat, in ticks.
struct CpuTimes {
  std::uint64_t busy = 0;   // everything but idle and iowait
  std::uint64_t total = 0;  // user .. steal (guest time is already in user)
};

// MemTotal and MemAvailable of /proc/meminfo, in bytes.
struct Memory {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
};

// /proc/<pid>/stat. The command name may hold blanks and ')', so the fields
// are counted from the last ')'.
error::Expected<ProcessTimes> ParseProcessStat(std::string_view text);

// /proc/<pid>/statm: the resident set size in pages (its second field).
error::Expected<std::uint64_t> ParseStatmResidentPages(std::string_view text);

// /proc/stat: the first line, "cpu" followed by at least four counters.
error::Expected<CpuTimes> ParseCpuTimes(std::string_view text);

// /proc/meminfo. Kernels without MemAvailable (before 3.14) get
// MemFree + Buffers + Cached as the available memory.
error::Expected<Memory> ParseMeminfo(std::string_view text);

// /proc/loadavg: the one-minute load average (its first field).
error::Expected<double> ParseLoadAverage(std::string_view text);

// /proc/net/tcp or /proc/net/tcp6: the socket inode of every entry after the
// header line, in table order (0 for entries no socket owns, e.g. TIME_WAIT).
error::Expected<std::vector<std::uint64_t>> ParseTcpInodes(std::string_view text);

// The target of a /proc/<pid>/fd link: the inode of "socket:[12345]", or 0
// for anything that is not a socket.
std::uint64_t SocketInode(std::string_view link_target);

// The host's CPU use in percent between two readings of /proc/stat; 0 when
// no tick passed or the counters went backwards.
double HostCpuPercent(const CpuTimes& before, const CpuTimes& after);

// The CPU use of a process in percent of one CPU: ticks of CPU time spent
// over `seconds` of wall time, with `ticks_per_second` from _SC_CLK_TCK.
// 0 when no time passed.
double ProcessCpuPercent(std::uint64_t ticks, double seconds, long ticks_per_second);

}  // namespace monitor::proc
