/*
 * The parsers cut their text into string_views with Fields and Lines, convert the wanted columns,
 * and return either plain numbers or an error built by Malformed. The views point into the
 * caller's text, so they must not outlive the call; the results hold no views. The two percentage
 * functions at the end keep no state: the caller remembers the earlier reading and passes in both
 * readings or their difference.
 */
#include "lib/monitor/proc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace monitor::proc {
namespace {

constexpr std::string_view kBlanks = " \t\n\r";

// Fields splits a line at runs of blanks.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (true) {
    pos = line.find_first_not_of(kBlanks, pos);
    if (pos == std::string_view::npos) break;
    std::size_t end = line.find_first_of(kBlanks, pos);
    if (end == std::string_view::npos) end = line.size();
    out.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// Lines yields the lines of a text without their line feeds.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// True only if the whole text is digits that fit 64 bits. "12kB" stops from_chars at the k, so p
// is not the end and the answer is false, yet out already holds 12: use out only after true. A
// minus sign is refused, as from_chars takes none for unsigned types.
bool ToUint(std::string_view s, std::uint64_t& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

std::unexpected<error::Error> Malformed(std::string_view file, std::string_view why) {
  return error::Fail("monitor: malformed " + std::string(file) + ": " + std::string(why));
}

}  // namespace

error::Expected<ProcessTimes> ParseProcessStat(std::string_view text) {
  std::size_t close = text.rfind(')');
  if (close == std::string_view::npos) return Malformed("stat", "no command name");
  // After the name: state (field 3) .. utime (14), stime (15) .. starttime (22).
  std::vector<std::string_view> f = Fields(text.substr(close + 1));
  // Fields of stat are numbered from 1 and f[0] is field 3, so field n sits at index n - 3: utime
  // at 11, stime at 12, starttime at 19. That takes at least 20 entries in f.
  constexpr std::size_t kUtime = 14 - 3, kStime = 15 - 3, kStart = 22 - 3;
  if (f.size() <= kStart) return Malformed("stat", "too few fields");
  std::uint64_t utime = 0, stime = 0, start = 0;
  if (!ToUint(f[kUtime], utime) || !ToUint(f[kStime], stime) || !ToUint(f[kStart], start)) {
    return Malformed("stat", "bad counter");
  }
  return ProcessTimes{.cpu_ticks = utime + stime, .start_ticks = start};
}

error::Expected<std::uint64_t> ParseStatmResidentPages(std::string_view text) {
  std::vector<std::string_view> f = Fields(text);
  std::uint64_t pages = 0;
  if (f.size() < 2 || !ToUint(f[1], pages)) return Malformed("statm", "no resident size");
  return pages;
}

error::Expected<CpuTimes> ParseCpuTimes(std::string_view text) {
  std::vector<std::string_view> f = Fields(text.substr(0, text.find('\n')));
  if (f.size() < 5 || f[0] != "cpu") return Malformed("stat", "no cpu line");
  // user nice system idle iowait irq softirq steal [guest guest_nice]
  CpuTimes t;
  // Stopping at index 8 leaves out guest and guest_nice, which would otherwise count twice.
  // Columns that are absent simply add nothing. For example, "cpu 10 0 5 80 5" gives total 100 and
  // busy 15.
  for (std::size_t i = 1; i < f.size() && i <= 8; ++i) {
    std::uint64_t v = 0;
    if (!ToUint(f[i], v)) return Malformed("stat", "bad cpu counter");
    t.total += v;
    if (i != 4 && i != 5) t.busy += v;  // idle, iowait
  }
  return t;
}

error::Expected<Memory> ParseMeminfo(std::string_view text) {
  std::uint64_t total = 0, available = 0, free = 0, buffers = 0, cached = 0;
  bool has_total = false, has_available = false;
  for (std::string_view line : Lines(text)) {
    std::vector<std::string_view> f = Fields(line);
    if (f.size() < 2) continue;
    std::uint64_t kib = 0;
    // A line without a plain number is skipped, not an error, so a damaged MemTotal line ends up
    // reported as "no MemTotal" below.
    if (!ToUint(f[1], kib)) continue;
    std::uint64_t bytes = kib * 1024;
    if (f[0] == "MemTotal:") {
      total = bytes;
      has_total = true;
    } else if (f[0] == "MemAvailable:") {
      available = bytes;
      has_available = true;
    } else if (f[0] == "MemFree:") {
      free = bytes;
    } else if (f[0] == "Buffers:") {
      buffers = bytes;
    } else if (f[0] == "Cached:") {
      cached = bytes;
    }
  }
  if (!has_total) return Malformed("meminfo", "no MemTotal");
  if (!has_available) available = free + buffers + cached;
  // Callers subtract available from total in unsigned arithmetic; this cap keeps that from
  // wrapping to a huge number.
  if (available > total) available = total;
  return Memory{.total = total, .available = available};
}

error::Expected<double> ParseLoadAverage(std::string_view text) {
  std::vector<std::string_view> f = Fields(text);
  double load = 0;
  if (f.empty()) return Malformed("loadavg", "empty");
  auto [p, ec] = std::from_chars(f[0].data(), f[0].data() + f[0].size(), load, std::chars_format::fixed);
  // from_chars also accepts "inf" and "nan", and NaN < 0 is false, so isfinite has to catch them.
  // The fixed format refuses exponents: "1e3" stops at the e and fails the end check.
  if (ec != std::errc() || p != f[0].data() + f[0].size() || !std::isfinite(load) || load < 0) {
    return Malformed("loadavg", "bad load average");
  }
  return load;
}

error::Expected<std::vector<std::uint64_t>> ParseTcpInodes(std::string_view text) {
  std::vector<std::string_view> lines = Lines(text);
  std::vector<std::string_view> header = lines.empty() ? std::vector<std::string_view>{} : Fields(lines[0]);
  if (header.empty() || header[0] != "sl") return Malformed("tcp table", "no header");
  // "sl: local remote st tx:rx tr:when retrnsmt uid timeout inode ..."
  constexpr std::size_t kInode = 9;
  std::vector<std::uint64_t> inodes;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string_view> f = Fields(lines[i]);
    if (f.empty()) continue;
    std::uint64_t inode = 0;
    // In an entry tx:rx and tr:when are one field each, though the header names their halves
    // separately, so the column is counted from the entry: sl is 0, st 3, uid 7, inode 9. One bad
    // entry fails the whole table instead of giving a count that is too low.
    if (f.size() <= kInode || !f[0].ends_with(':') || !ToUint(f[kInode], inode)) {
      return Malformed("tcp table", "bad entry");
    }
    inodes.push_back(inode);
  }
  return inodes;
}

std::uint64_t SocketInode(std::string_view link_target) {
  constexpr std::string_view kPrefix = "socket:[";
  if (!link_target.starts_with(kPrefix) || !link_target.ends_with(']')) return 0;
  std::uint64_t inode = 0;
  // "socket:[12345]" is 14 characters; less the 8 of the prefix and the closing bracket, 5 remain.
  // The prefix itself ends in '[', so a text passing both checks has at least 9 characters and the
  // length cannot wrap.
  if (!ToUint(link_target.substr(kPrefix.size(), link_target.size() - kPrefix.size() - 1), inode)) return 0;
  return inode;
}

double HostCpuPercent(const CpuTimes& before, const CpuTimes& after) {
  // The counters are unsigned, so a backward step must be caught before subtracting. From busy 15,
  // total 100 to busy 40, total 200 the result is 25. If idle or iowait shrinks, busy can grow by
  // more than total, which the min below caps at 100.
  if (after.total <= before.total || after.busy < before.busy) return 0;
  double busy = static_cast<double>(after.busy - before.busy);
  double total = static_cast<double>(after.total - before.total);
  return std::min(100.0, busy / total * 100);
}

double ProcessCpuPercent(std::uint64_t ticks, double seconds, long ticks_per_second) {
  // Written as !(seconds > 0) so that NaN is turned away too. 50 ticks at 100 per second are 0.5 s
  // of CPU time; over 2 s that is 25 percent. There is no upper cap, since several threads
  // together can exceed 100.
  if (!(seconds > 0) || ticks_per_second <= 0) return 0;
  return static_cast<double>(ticks) / static_cast<double>(ticks_per_second) / seconds * 100;
}

}  // namespace monitor::proc
