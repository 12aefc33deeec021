// A crowd of connections that never finish a request does not keep a new
// visitor out: the server runs in a child process (so that its open-files
// limit can be lowered for good) and the crowd in others, spread over many
// loopback addresses so that the cap per client address cannot be what
// lets the visitor in. Forks happen while this process has one thread.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/http/app.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The soft open-files limit raised as far as the hard one allows.
std::size_t RaiseOpenFileLimit() {
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 30 : static_cast<std::size_t>(limit.rlim_cur);
}

bool WriteAll(int fd, const void* data, std::size_t size) {
  return ::write(fd, data, size) == static_cast<ssize_t>(size);
}

bool ReadAll(int fd, void* data, std::size_t size) {
  auto* out = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, out, size);
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A forked child that runs `body` with the read end of a control pipe,
// which reaches its end when this object goes (or the test process dies),
// and reports one number back through another pipe.
class Child {
 public:
  explicit Child(std::function<long(int control, int report)> body) {
    int control[2];
    int report[2];
    if (::pipe(control) != 0 || ::pipe(report) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(control[1]);
      ::close(report[0]);
      const long result = body(control[0], report[1]);
      ::_exit(result < 0 ? 1 : 0);
    }
    ::close(control[0]);
    ::close(report[1]);
    control_ = control[1];
    report_ = report[0];
  }
  ~Child() {
    if (control_ >= 0) ::close(control_);
    if (report_ >= 0) ::close(report_);
    if (pid_ <= 0) return;
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(50ms);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The number the child reported; -1 when it ended without one.
  long Report() {
    long value = -1;
    if (report_ < 0 || !ReadAll(report_, &value, sizeof value)) return -1;
    return value;
  }

  // For the child: blocks until the parent is done with it.
  static void WaitForParent(int control) {
    char c;
    while (::read(control, &c, 1) > 0) {
    }
  }

 private:
  pid_t pid_ = -1;
  int control_ = -1;
  int report_ = -1;
};

// The server with its default limits, "/" answering "root", at an
// open-files limit of `descriptors` (0: the hard limit); reports its port.
long RunServer(std::size_t descriptors, int control, int report) {
  if (descriptors != 0) {
    rlimit limit{static_cast<rlim_t>(descriptors), static_cast<rlim_t>(descriptors)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
  }
  http::Settings settings;
  settings.disable_startup_message = true;
  auto* app = new http::App(settings);  // never destroyed: the process ends with _exit
  app->Get("/", [](http::Ctx& c) { return c.Send("root"); });
  auto port = app->Start("127.0.0.1:0");
  if (!port) return -1;
  const long value = *port;
  WriteAll(report, &value, sizeof value);
  Child::WaitForParent(control);
  return 0;
}

// `count` connections to `port`, at most `per_address` from each of the
// addresses 127.<first_octet>.x.y, each sending `prefix` once connected and
// then, with `trickle`, one more header byte every second on every
// connection, until the parent is done. Reports how many connected within
// 30 s.
long RunCrowd(int port, int first_octet, std::size_t count, std::size_t per_address, std::string prefix,
              bool trickle, int control, int report) {
  RaiseOpenFileLimit();
  std::vector<pollfd> pending;
  std::vector<int> connected;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t address = i / per_address;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr =
        htonl((127u << 24) | (static_cast<unsigned>(first_octet) << 16) |
              static_cast<unsigned>((address / 250) << 8) | static_cast<unsigned>(address % 250 + 1));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) return -1;
    pending.push_back({fd, POLLOUT, 0});
  }
  const auto deadline = Clock::now() + 30s;
  while (!pending.empty() && Clock::now() < deadline) {
    if (::poll(pending.data(), pending.size(), 100) < 0) return -1;
    std::vector<pollfd> still;
    for (const pollfd& p : pending) {
      if (p.revents == 0) {
        still.push_back({p.fd, POLLOUT, 0});
        continue;
      }
      int error = 0;
      socklen_t size = sizeof error;
      ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &error, &size);
      if (error == 0) {
        ::send(p.fd, prefix.data(), prefix.size(), MSG_NOSIGNAL);
        connected.push_back(p.fd);
      }
    }
    pending.swap(still);
  }
  const long value = static_cast<long>(connected.size());
  WriteAll(report, &value, sizeof value);
  while (true) {
    pollfd done{control, POLLIN, 0};
    if (::poll(&done, 1, 1000) != 0) return 0;
    if (!trickle) continue;
    for (int fd : connected) ::send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }
}

// Milliseconds until a new visitor from 127.0.0.1 has the page "/"; -1 when
// it has none within 5 s.
long VisitorWaitMs(int port) {
  const auto began = Clock::now();
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    const std::string_view request = "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[4096];
    while (!got.ends_with("root") && Clock::now() - began < 5s) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  if (!got.starts_with("HTTP/1.1 200 OK") || !got.ends_with("root")) return -1;
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
}

// Three visitors in a row, each answered well before the crowd's 10 s
// header time runs out (a server that kept them out until then would answer
// only after it). Not a second: on a machine busy with other work the
// crowd's setup alone can hold a visitor for longer.
void ExpectVisitorsServed(int port) {
  for (int i = 0; i < 3; ++i) {
    const long waited = VisitorWaitMs(port);
    EXPECT_GE(waited, 0) << "visitor " << i << " got no page within 5 s";
    EXPECT_LT(waited, 3000) << "visitor " << i;
    std::this_thread::sleep_for(300ms);
  }
}

TEST(CrowdTest, SilentConnectionsAtAnOpenFilesLimitOf1024) {
  RaiseOpenFileLimit();
  Child server([](int control, int report) { return RunServer(1024, control, report); });
  const long port = server.Report();
  ASSERT_GT(port, 0) << "the server did not start";
  // 1,010 connections, 10 from each of 101 addresses: far below the cap per client.
  Child crowd([port](int control, int report) {
    return RunCrowd(static_cast<int>(port), 10, 1010, 10, "", false, control, report);
  });
  const long connected = crowd.Report();
  ASSERT_GE(connected, 1000) << "the crowd did not connect";
  ExpectVisitorsServed(static_cast<int>(port));
}

TEST(CrowdTest, TwentyThousandSlowHeaderConnections) {
  // Each process holds its own part: the server up to its 10,000
  // connections, each half of the crowd 10,000.
  constexpr std::size_t kNeeded = 10'500;
  if (const std::size_t limit = RaiseOpenFileLimit(); limit < kNeeded) {
    GTEST_SKIP() << "the open-files limit reaches only " << limit << " of the " << kNeeded << " needed";
  }
  Child server([](int control, int report) { return RunServer(0, control, report); });
  const long port = server.Report();
  ASSERT_GT(port, 0) << "the server did not start";
  const std::string head = "GET / HTTP/1.1\r\nHost: t\r\nX-Slow: ";
  // 10,000 from each half, 40 from each of 250 addresses.
  Child first([port, head](int control, int report) {
    return RunCrowd(static_cast<int>(port), 20, 10'000, 40, head, true, control, report);
  });
  Child second([port, head](int control, int report) {
    return RunCrowd(static_cast<int>(port), 21, 10'000, 40, head, true, control, report);
  });
  const long connected = first.Report() + second.Report();
  ASSERT_GE(connected, 19'000) << "the crowd did not connect";
  ExpectVisitorsServed(static_cast<int>(port));
}

}  // namespace
