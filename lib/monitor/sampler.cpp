/*
 * Take gathers its figures one after another through ReadParsed, which joins a file read with a
 * parser from proc and reduces a failure of either to an empty optional. CPU use is a rate, so
 * ProcessCpu and HostCpu leave their latest counters in members for the next Take to subtract
 * from. No lock guards those members, so calls to Take must not overlap.
 */
#include "lib/monitor/sampler.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace monitor {
namespace {

// Reads a whole /proc file; their sizes read as 0, so read to the end. Why a
// read failed does not matter here: the figure just reads as 0.
std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[16384];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file, a negative count a failure; both leave through here, so the
    // descriptor is closed on either way out. Text gathered before a failure is dropped instead of
    // being parsed as if complete.
    if (n <= 0) {
      ::close(fd);
      if (n < 0) return std::nullopt;
      return text;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
}

// Seconds since boot on the clock /proc/<pid>/stat counts start times on.
double BootSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// T must own its data: the text handed to parse is a local and is gone when this returns.
template <class T, class Parse>
std::optional<T> ReadParsed(const std::filesystem::path& path, Parse parse) {
  auto text = ReadFile(path);
  if (!text) return std::nullopt;
  auto value = parse(*text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

}  // namespace

Sampler::Sampler(std::filesystem::path proc_root)
    : root_(std::move(proc_root)),
      ticks_per_second_(::sysconf(_SC_CLK_TCK)),
      page_size_(static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE))) {}

Sample Sampler::Take() {
  Sample s;
  s.process.cpu = ProcessCpu() / 10;  // the published process figure is a tenth of the percentage
  s.process.ram = ProcessRam();
  s.host.cpu = HostCpu();
  HostMemory(s);
  s.host.load_avg = LoadAverage();
  Connections(s);
  return s;
}

double Sampler::ProcessCpu() {
  double now = BootSeconds();
  auto times = ReadParsed<proc::ProcessTimes>(root_ / "self/stat", proc::ParseProcessStat);
  // A failed read moves neither baseline, so the next good reading covers the longer span with
  // matching ticks and seconds.
  if (!times) return 0;
  // On the first call the span begins at the process's start: 5000 start ticks at 100 per second
  // are 50 s after boot. process_ticks_before_ is still 0 then, so all CPU time spent so far
  // counts against that span.
  double since = process_seconds_before_ >= 0 ? process_seconds_before_
                                              : static_cast<double>(times->start_ticks) / ticks_per_second_;
  std::uint64_t ticks =
      times->cpu_ticks >= process_ticks_before_ ? times->cpu_ticks - process_ticks_before_ : 0;
  process_ticks_before_ = times->cpu_ticks;
  process_seconds_before_ = now;
  return proc::ProcessCpuPercent(ticks, now - since, ticks_per_second_);
}

double Sampler::HostCpu() {
  auto times = ReadParsed<proc::CpuTimes>(root_ / "stat", proc::ParseCpuTimes);
  if (!times) return 0;
  double percent = proc::HostCpuPercent(host_before_, *times);
  // Updated only after a successful read, and only once the percentage is taken, since that needs
  // the old values.
  host_before_ = *times;
  return percent;
}

std::uint64_t Sampler::ProcessRam() {
  auto pages = ReadParsed<std::uint64_t>(root_ / "self/statm", proc::ParseStatmResidentPages);
  return pages ? *pages * page_size_ : 0;
}

void Sampler::HostMemory(Sample& s) {
  auto mem = ReadParsed<proc::Memory>(root_ / "meminfo", proc::ParseMeminfo);
  if (!mem) return;
  s.host.total_ram = mem->total;
  s.host.ram = mem->total - mem->available;
}

double Sampler::LoadAverage() {
  return ReadParsed<double>(root_ / "loadavg", proc::ParseLoadAverage).value_or(0);
}

void Sampler::Connections(Sample& s) {
  std::unordered_set<std::uint64_t> own;
  std::error_code ec;
  // An error opening or advancing the directory ends the loop and keeps the inodes found so far;
  // the host's count below does not depend on them.
  for (std::filesystem::directory_iterator it(root_ / "self/fd", ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code link_ec;  // a descriptor closed meanwhile is simply skipped
    std::filesystem::path target = std::filesystem::read_symlink(it->path(), link_ec);
    if (link_ec) continue;
    // Duplicated descriptors share one inode, which the set holds once. SocketInode's 0 for other
    // links is never inserted.
    if (std::uint64_t inode = proc::SocketInode(target.native())) own.insert(inode);
  }
  // A table that cannot be read (tcp6 without IPv6) counts as empty.
  for (const char* table : {"net/tcp", "net/tcp6"}) {
    auto inodes = ReadParsed<std::vector<std::uint64_t>>(root_ / table, proc::ParseTcpInodes);
    if (!inodes) continue;
    s.host.conns += inodes->size();
    for (std::uint64_t inode : *inodes) {
      // The set also holds UDP and Unix sockets, but their inodes do not appear in the TCP tables,
      // so they add nothing here.
      if (inode != 0 && own.contains(inode)) ++s.process.conns;
    }
  }
}

}  // namespace monitor
