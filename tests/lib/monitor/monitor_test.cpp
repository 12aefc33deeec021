/*
 * Runs real monitors against the live process and host, so the checks are bounds and relations
 * between figures instead of exact values. Sampling goes on in the background, so a test that
 * changes something first waits for a sample begun after the change and only then reads the
 * snapshot. The connection test opens known sockets to give the counts something to move by.
 */
#include "lib/monitor/monitor.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace monitor {
namespace {

using namespace std::chrono_literals;

// Waits until the monitor has published a sample that began after this call.
bool AwaitFreshSample(const Monitor& m) {
  // With a count of 5, sample 6 may have begun before this call, so only sample 7 is sure to have
  // begun after it.
  std::uint64_t target = m.SampleCount() + 2;  // one may be under way already
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (m.SampleCount() < target) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A connected loopback pair plus its listener: three TCP sockets.
struct LoopbackConnection {
  // The value -1 means not opened. The constructor returns early on failure, Ok() tells the
  // caller, and the destructor closes only what was opened.
  int listener = -1, client = -1, server = -1;

  LoopbackConnection() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the system picks a free one; getsockname then writes it into addr
    // for the connect below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    // The kernel completes the connection into the listener's queue, so one thread can connect
    // first and accept afterwards.
    if (::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    server = ::accept(listener, nullptr, nullptr);
  }
  ~LoopbackConnection() {
    for (int fd : {server, client, listener}) {
      if (fd >= 0) ::close(fd);
    }
  }
  bool Ok() const { return listener >= 0 && client >= 0 && server >= 0; }
};

TEST(Monitor, PublishesPlausibleFiguresRightAway) {
  Monitor m(20ms);
  EXPECT_GE(m.SampleCount(), 1u);
  Sample s = m.Snapshot();
  EXPECT_GT(s.process.ram, 0u);
  EXPECT_GE(s.process.cpu, 0);
  EXPECT_GT(s.host.total_ram, 0u);
  EXPECT_GT(s.host.ram, 0u);
  EXPECT_GE(s.host.total_ram, s.host.ram);
  EXPECT_GE(s.host.total_ram, s.process.ram);
  EXPECT_GE(s.host.cpu, 0);
  EXPECT_LE(s.host.cpu, 100);
  EXPECT_GE(s.host.load_avg, 0);
  EXPECT_GE(s.host.conns, s.process.conns);
}

TEST(Monitor, CountsTheProcessConnections) {
  Monitor m(20ms);
  ASSERT_TRUE(AwaitFreshSample(m));
  Sample before = m.Snapshot();
  {
    LoopbackConnection conn;
    ASSERT_TRUE(conn.Ok());
    ASSERT_TRUE(AwaitFreshSample(m));
    Sample during = m.Snapshot();
    // The listener and both ends of the connection belong to this process, hence three more.
    EXPECT_GE(during.process.conns, before.process.conns + 3);
    EXPECT_GE(during.host.conns, during.process.conns);
    EXPECT_EQ(m.Latest().process.conns, during.process.conns);
  }
  ASSERT_TRUE(AwaitFreshSample(m));
  EXPECT_EQ(m.Snapshot().process.conns, before.process.conns);  // closed sockets are no longer ours
}

TEST(Monitor, KeepsSamplingAtItsInterval) {
  Monitor m(10ms);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(AwaitFreshSample(m));
  // Each wait adds at least 2 to a count that starts at 1 or more: 1 + 3 * 2 = 7.
  EXPECT_GE(m.SampleCount(), 7u);
}

TEST(Monitor, NonPositiveIntervalMeansTheDefault) {
  Monitor m(0ms);  // would otherwise sample without pause
  std::this_thread::sleep_for(100ms);
  // Only the sample taken at construction is there after 100 ms, so the interval in use is longer
  // than that.
  EXPECT_EQ(m.SampleCount(), 1u);
}

TEST(Monitor, DestructionDoesNotWaitOutTheInterval) {
  auto m = std::make_unique<Monitor>(std::chrono::hours(1));
  // Destroyed on another thread so that the wait can be bounded: 30 seconds against an interval of
  // an hour.
  auto destroyed = std::async(std::launch::async, [&] { m.reset(); });
  EXPECT_EQ(destroyed.wait_for(30s), std::future_status::ready);
}

}  // namespace
}  // namespace monitor
