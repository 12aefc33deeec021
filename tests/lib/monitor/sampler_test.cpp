/*
 * Runs Sampler on a temporary directory filled with handwritten files in place of /proc, so the
 * right figures are known in advance. The fixture makes a new directory for each test, Write and
 * Link fill it, and the sampler gets its path. Host CPU use is a difference between two readings,
 * so the order of writes and Take calls matters.
 */
#include "lib/monitor/sampler.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace monitor {
namespace {

namespace fs = std::filesystem;

// A throwaway /proc look-alike.
class FakeProc : public ::testing::Test {
 protected:
  // mkdtemp replaces the X's in place, hence the writable string; root_ is set once the directory
  // exists.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "monitor-proc-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  void Write(const fs::path& rel, std::string_view text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel) << text;
  }
  // The target need not exist: a dangling link such as "socket:[11]" still yields its text when
  // read.
  void Link(const fs::path& rel, const std::string& target) {
    fs::create_directories((root_ / rel).parent_path());
    fs::create_symlink(target, root_ / rel);
  }

  fs::path root_;
};

constexpr std::string_view kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string Entry(int sl, int inode) {
  return "   " + std::to_string(sl) +
         ": 0100007F:1F90 0100007F:C350 01 00000000:00000000 00:00000000 00000000  1000        0 " +
         std::to_string(inode) + " 1 0000000000000000 20 4 30 10 -1\n";
}

TEST_F(FakeProc, ReadsEveryFigureFromItsFile) {
  Write("stat", "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 100 0 100 800 0 0 0 0 0 0\n");
  Write("meminfo", "MemTotal: 1000 kB\nMemFree: 100 kB\nMemAvailable: 250 kB\n");
  Write("loadavg", "1.25 0.50 0.10 1/100 4242\n");
  Write("net/tcp", std::string(kHeader) + Entry(0, 11) + Entry(1, 12) + Entry(2, 0));
  Write("net/tcp6", std::string(kHeader) + Entry(0, 13) + Entry(1, 99));
  Write("self/statm", "100 25 10 1 0 50 0\n");
  Write("self/stat", "4242 (app) S 1 1 1 0 -1 0 0 0 0 0 300 100 0 0 20 0 4 0 1000 1 1\n");
  Link("self/fd/0", "/dev/null");
  Link("self/fd/3", "socket:[11]");
  Link("self/fd/4", "socket:[13]");
  Link("self/fd/5", "socket:[77]");  // a socket in neither table (UDP, unix)
  Link("self/fd/6", "pipe:[12]");    // inode 12 is in the table, but this is no socket

  Sampler sampler(root_);
  Sample s = sampler.Take();
  EXPECT_EQ(s.process.ram, 25 * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
  // Descriptors 3 and 4 match inode 11 in tcp and 13 in tcp6.
  EXPECT_EQ(s.process.conns, 2u);
  // Real time enters this figure, so it has no exact value to compare with.
  EXPECT_GE(s.process.cpu, 0);
  EXPECT_DOUBLE_EQ(s.host.cpu, 20);  // since boot: 200 busy of 1000 ticks
  EXPECT_EQ(s.host.total_ram, 1000u * 1024);
  // Used memory is total minus available: 1000 - 250 = 750 kB.
  EXPECT_EQ(s.host.ram, 750u * 1024);
  EXPECT_DOUBLE_EQ(s.host.load_avg, 1.25);
  // Three entries in tcp and two in tcp6, the one with inode 0 included.
  EXPECT_EQ(s.host.conns, 5u);

  // The next sample covers only what happened since the first.
  Write("stat", "cpu  150 0 150 1000 0 0 0 0 0 0\n");
  // Busy went from 200 to 300 and total from 1000 to 1300, so the share is 100 of 300 ticks.
  EXPECT_NEAR(sampler.Take().host.cpu, 100.0 / 3, 1e-9);
}

TEST_F(FakeProc, UnreadableSourcesGiveZeros) {
  Write("net/tcp", std::string(kHeader) + Entry(0, 11));  // no tcp6 (no IPv6): still counted
  Write("meminfo", "garbage\n");
  Sample s = Sampler(root_).Take();
  EXPECT_EQ(s.host.conns, 1u);
  // With the one expected figure cleared, a single comparison covers the remaining fields.
  s.host.conns = 0;
  EXPECT_EQ(s, Sample{});
}

}  // namespace
}  // namespace monitor
