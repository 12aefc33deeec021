/*
 * Feeds literal text in the layout of Linux /proc files to the parsers of monitor::proc and
 * compares the numbers they return, without opening a file. The six Parse functions return a
 * result that may hold an error, so malformed text has to give no value rather than a wrong
 * number. SocketInode and the two percentage functions return plain numbers and fall back to 0
 * instead. The tests share nothing but constant text, so their order does not matter.
 */
#include "lib/monitor/proc.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace monitor::proc {
namespace {

// Counters 14 (utime) = 40, 15 (stime) = 2, 22 (starttime) = 93443.
constexpr std::string_view kStatTail =
    " R 12016 12016 9410 0 -1 4194304 99 0 0 0 40 2 7 7 20 0 1 0 93443 3133440 361 18446744073709551615 0\n";

// The name in parentheses may itself hold blanks and ')', so splitting at blanks from the start,
// or at the first ')', would shift the later fields. Here cpu_ticks is utime plus stime, 40 + 2 =
// 42.
TEST(ParseProcessStat, CountsFieldsFromTheLastParenthesis) {
  const struct {
    std::string name;
    std::optional<ProcessTimes> want;
  } cases[] = {
      {"12024 (cat)", ProcessTimes{42, 93443}},
      {"12024 (a b) c)", ProcessTimes{42, 93443}},  // a name with blanks and ')'
      {"12024 ()", ProcessTimes{42, 93443}},
  };
  for (const auto& c : cases) {
    auto got = ParseProcessStat(c.name + std::string(kStatTail));
    // The assertion has to come first: the lines below dereference got, which must hold a value.
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(got->cpu_ticks, c.want->cpu_ticks) << c.name;
    EXPECT_EQ(got->start_ticks, c.want->start_ticks) << c.name;
  }
  // In turn: no text, no parentheses, a line that ends at field 14 and so lacks stime and
  // starttime, and a full line whose utime has a letter after its digit.
  for (std::string_view bad :
       {"", "12024 cat R 1 2 3", "12024 (cat) R 1 2 3 4 5 6 7 8 9 10 11",
        "12024 (cat) R 12016 12016 9410 0 -1 4194304 99 0 0 0 4x 2 7 7 20 0 1 0 93443"}) {
    EXPECT_FALSE(ParseProcessStat(bad).has_value()) << bad;
  }
}

// The result is a count of pages, not bytes; the caller has to multiply by the page size. A sign
// or trailing letter in the field is an error, not a partial number.
TEST(ParseStatmResidentPages, ReadsTheSecondField) {
  EXPECT_EQ(ParseStatmResidentPages("765 427 399 5 0 123 0\n").value(), 427u);
  for (std::string_view bad : {"", "765", "765 -4 1", "765 4x 1"}) {
    EXPECT_FALSE(ParseStatmResidentPages(bad).has_value()) << bad;
  }
}

// In the first case busy is 100 + 20 + 30 + 5 + 6 + 7 = 168, and total adds idle 1000 and iowait
// 50 to reach 1218. Linux already counts guest time within user time, so adding the two 900s would
// count it twice.
TEST(ParseCpuTimes, SplitsBusyFromIdleAndLeavesGuestOut) {
  const struct {
    std::string_view text;
    std::uint64_t busy, total;
  } cases[] = {
      // user nice system idle iowait irq softirq steal guest guest_nice
      {"cpu  100 20 30 1000 50 5 6 7 900 900\ncpu0 1 1 1 1\n", 168, 1218},
      {"cpu 1 2 3 4\n", 6, 10},  // kernels before iowait
      {"cpu 0 0 0 0 0 0 0 0", 0, 0},
  };
  for (const auto& c : cases) {
    auto got = ParseCpuTimes(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(got->busy, c.busy) << c.text;
    EXPECT_EQ(got->total, c.total) << c.text;
  }
  // The summary line must come first and carry at least four counters; "cpu0" is a single CPU and
  // does not stand in for it.
  for (std::string_view bad :
       {"", "cpu0 1 2 3 4\n", "cpu 1 2 3\n", "cpu 1 2 x 4\n", "intr 1 2 3 4\ncpu 1 2 3 4"}) {
    EXPECT_FALSE(ParseCpuTimes(bad).has_value()) << bad;
  }
}

// The kB of meminfo are units of 1024 bytes. In the second case 100 + 20 + 30 gives 150 kB;
// SwapCached ends in "Cached", and its 999 would show up if keys were matched loosely.
TEST(ParseMeminfo, ReadsTotalAndAvailableInBytes) {
  const struct {
    std::string_view text;
    std::uint64_t total, available;
  } cases[] = {
      {"MemTotal:       24680696 kB\nMemFree:        23745960 kB\nMemAvailable:   24276704 kB\n"
       "Buffers:          1000 kB\n",
       24680696ull * 1024, 24276704ull * 1024},
      // No MemAvailable: free + buffers + cached.
      {"MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 20 kB\nCached: 30 kB\nSwapCached: 999 kB\n", 1000 * 1024,
       150 * 1024},
      // Never more available than there is.
      {"MemTotal: 1000 kB\nMemAvailable: 2000 kB\n", 1000 * 1024, 1000 * 1024},
  };
  for (const auto& c : cases) {
    auto got = ParseMeminfo(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(got->total, c.total) << c.text;
    EXPECT_EQ(got->available, c.available) << c.text;
  }
  EXPECT_FALSE(ParseMeminfo("").has_value());
  // Without MemTotal there is no result, even though the available figure is present.
  EXPECT_FALSE(ParseMeminfo("MemFree: 100 kB\nMemAvailable: 200 kB\n").has_value());
}

TEST(ParseLoadAverage, ReadsTheOneMinuteFigure) {
  EXPECT_DOUBLE_EQ(ParseLoadAverage("0.99 0.44 0.20 2/237 12021\n").value(), 0.99);
  EXPECT_DOUBLE_EQ(ParseLoadAverage("12.50 1 1 1/1 1").value(), 12.5);
  // "nan" needs its own case because common number parsers accept it as a floating-point value.
  for (std::string_view bad : {"", "\n", "abc 1 1", "-1.0 1 1", "nan 1 1", "1.0x 1 1"}) {
    EXPECT_FALSE(ParseLoadAverage(bad).has_value()) << bad;
  }
}

constexpr std::string_view kTcpHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// The inode is the tenth blank-separated column. An entry with inode 0 stays in the list, so the
// list's size is the number of entries, and a header alone is a valid empty table.
TEST(ParseTcpInodes, ReadsTheInodeOfEveryEntry) {
  std::string two(kTcpHeader);
  two +=
      "   0: 00000000:07E8 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 7171 1 "
      "0000000019640980 100 0 0 10 0\n"
      "   1: 0100007F:9C40 0100007F:07E8 06 00000000:00000000 03:00000F2E 00000000     0        0 0 3 "
      "0000000000000000\n";
  EXPECT_EQ(ParseTcpInodes(two).value(), (std::vector<std::uint64_t>{7171, 0}));
  EXPECT_TRUE(ParseTcpInodes(kTcpHeader).value().empty());

  // This entry stops before the inode column. It fails the whole parse instead of being skipped,
  // which would make the count too low.
  std::string cut(kTcpHeader);
  cut += "   0: 00000000:07E8 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0\n";
  for (std::string_view bad :
       {std::string_view(""), std::string_view("   0: 1 2 3 4 5 6 7 8 9\n"), std::string_view(cut)}) {
    EXPECT_FALSE(ParseTcpInodes(bad).has_value()) << bad;
  }
}

// 0 stands for "not a socket", whether the link has another kind, lacks its closing bracket or has
// something other than digits inside.
TEST(SocketInode, AcceptsOnlySocketLinks) {
  const struct {
    std::string_view target;
    std::uint64_t want;
  } cases[] = {
      {"socket:[21459]", 21459}, {"socket:[]", 0}, {"socket:[12a]", 0}, {"pipe:[21459]", 0}, {"/dev/null", 0},
      {"socket:[7", 0},          {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SocketInode(c.target), c.want) << c.target;
}

TEST(CpuPercent, TurnsTwoReadingsIntoAShare) {
  // Readings are {busy, total}: 50 busy ticks out of 200 passed make 25 percent.
  EXPECT_DOUBLE_EQ(HostCpuPercent({100, 1000}, {150, 1200}), 25);
  EXPECT_DOUBLE_EQ(HostCpuPercent({}, {300, 1200}), 25);          // first reading: since boot
  EXPECT_DOUBLE_EQ(HostCpuPercent({100, 1000}, {100, 1000}), 0);  // no tick passed
  EXPECT_DOUBLE_EQ(HostCpuPercent({100, 1000}, {90, 900}), 0);    // counters went back
  // Busy grew by 200 while total grew by 100, so the share is cut to 100.
  EXPECT_DOUBLE_EQ(HostCpuPercent({100, 1000}, {300, 1100}), 100);

  // Arguments are CPU ticks used, seconds passed and ticks per second. Unlike the host figure,
  // this one may exceed 100.
  EXPECT_DOUBLE_EQ(ProcessCpuPercent(150, 3, 100), 50);   // 1.5 s of CPU in 3 s
  EXPECT_DOUBLE_EQ(ProcessCpuPercent(600, 3, 100), 200);  // two CPUs busy
  // Zero seconds or a zero tick rate would mean dividing by zero; both give 0.
  EXPECT_DOUBLE_EQ(ProcessCpuPercent(10, 0, 100), 0);
  EXPECT_DOUBLE_EQ(ProcessCpuPercent(10, 1, 0), 0);
}

}  // namespace
}  // namespace monitor::proc
