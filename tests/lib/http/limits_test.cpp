// Connection limits over real sockets, with the time limits shortened: slow
// requests get 408, idle connections close, a client that does not read is
// dropped, the connection cap holds clients back while every connection is
// busy and makes the longest idle close for them, the cap per client address,
// a shortage of descriptors, and a client that leaves mid-request gets
// nothing.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/http/app.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"

namespace {

using namespace std::chrono_literals;
using http_test::Served;
using testsupport::Exchange;
using testsupport::HttpConnection;
using Clock = std::chrono::steady_clock;

constexpr auto kShort = 300ms;

// Records the statuses the error handler saw; the page carries the status.
struct Seen {
  std::mutex mutex;
  std::vector<int> statuses;
  std::vector<int> Get() {
    std::lock_guard lock(mutex);
    return statuses;
  }
};

http::Settings ShortLimits(std::shared_ptr<Seen> seen) {
  http::Settings s = Served::Quiet();
  s.limits.header_timeout = kShort;
  s.limits.body_timeout = kShort;
  s.limits.idle_timeout = kShort;
  s.limits.write_timeout = kShort;
  s.error_handler = [seen](http::Ctx& c, const error::Error& e) -> error::Expected<void> {
    const int status = http::ErrorStatus(e);
    {
      std::lock_guard lock(seen->mutex);
      seen->statuses.push_back(status);
    }
    c.Status(status);
    return c.Send("page " + std::to_string(status));
  };
  return s;
}

// True when `fd` has something to read (data or the end) within `wait`.
bool Readable(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
}

int RawSocket() { return ::socket(AF_INET, SOCK_STREAM, 0); }

bool ConnectLoopback(int fd, int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

// Everything `fd` receives until the peer ends the stream, within `wait`.
std::string ReadToEnd(int fd, std::chrono::milliseconds wait) {
  std::string out;
  const auto until = Clock::now() + wait;
  char buf[65536];
  while (Clock::now() < until && Readable(fd, 100ms)) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

class LimitsTest : public ::testing::Test {
 protected:
  LimitsTest() : seen_(std::make_shared<Seen>()), served_(ShortLimits(seen_)) {}
  void SetUp() override {
    served_.app().Get("/", [](http::Ctx& c) { return c.Send("root"); });
    served_.app().Post("/echo", [](http::Ctx& c) { return c.Send(std::string(c.Body())); });
    served_.app().Get("/huge", [](http::Ctx& c) { return c.Send(std::string(32 << 20, 'h')); });
    // Sent by sendfile from its in-memory file.
    served_.app().Get("/huge-shared",
                      [huge = std::make_shared<const http::SharedBody>(std::string(32 << 20, 'h'))](
                          http::Ctx& c) -> error::Expected<void> {
                        c.SendShared(huge);
                        return {};
                      });
    served_.Start();
  }
  std::shared_ptr<Seen> seen_;
  Served served_;
};

TEST_F(LimitsTest, SlowRequestsGet408AndAreClosed) {
  struct Case {
    std::string name, start, trickle;
  };
  const Case cases[] = {
      // One header byte at a time, each well within any per-read limit.
      {"headers", "GET / HTTP/1.1\r\n", "X-Slow: " + std::string(200, 'a')},
      {"body", "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 500\r\n\r\n", std::string(200, 'b')},
  };
  for (const Case& c : cases) {
    HttpConnection client(served_.port());
    client.Send(c.start);
    const auto began = Clock::now();
    std::atomic<std::size_t> sent{0};
    std::atomic<bool> answered{false};
    std::thread trickler([&] {
      for (; sent < c.trickle.size() && !answered && Clock::now() - began < 3s; ++sent) {
        client.Send(c.trickle.substr(sent, 1));
        std::this_thread::sleep_for(20ms);
      }
    });
    std::optional<testsupport::HttpResponse> reply = client.Read();
    const auto took = Clock::now() - began;
    answered = true;
    trickler.join();
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, 408) << c.name;
    EXPECT_EQ(reply->body, "page 408") << c.name;
    EXPECT_EQ(reply->Header("Connection"), "close") << c.name;
    // Cut off near the limit, long before the trickle would have ended.
    EXPECT_LT(took, 2s) << c.name;
    EXPECT_LT(sent, c.trickle.size()) << c.name;
  }
  EXPECT_EQ(seen_->Get(), (std::vector<int>{408, 408}));
}

TEST_F(LimitsTest, IdleConnectionsCloseSilently) {
  // After an answer: kept alive only up to the idle limit.
  HttpConnection kept(served_.port());
  kept.Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(kept.Read());
  auto began = Clock::now();
  EXPECT_TRUE(kept.ClosedByServer());
  EXPECT_LT(Clock::now() - began, 3s);

  // A connection that never sends anything.
  HttpConnection silent(served_.port());
  began = Clock::now();
  EXPECT_TRUE(silent.ClosedByServer());
  EXPECT_LT(Clock::now() - began, 3s);
  EXPECT_TRUE(seen_->Get().empty());  // nobody asked, nobody is answered
}

TEST_F(LimitsTest, KeepAliveWithinTheLimitsIsUnaffected) {
  HttpConnection client(served_.port());
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(kShort / 2);  // idle, but less than the limit
    // Headers in pieces, together within the limit.
    client.Send("GET / HTTP/1.1\r\n");
    std::this_thread::sleep_for(kShort / 6);
    client.Send("Host: t\r\n");
    std::this_thread::sleep_for(kShort / 6);
    client.Send("\r\n");
    auto r = client.Read();
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->body, "root") << i;
  }
  // Each limit runs per request, not per connection: this one lived past all of them.
  EXPECT_TRUE(seen_->Get().empty());
}

TEST_F(LimitsTest, AClientThatDoesNotReadIsDropped) {
  for (const char* target : {"/huge", "/huge-shared"}) {
    SCOPED_TRACE(target);
    int fd = RawSocket();
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(ConnectLoopback(fd, served_.port()));
    const std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: t\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    std::this_thread::sleep_for(kShort * 5);  // not reading, well past the write limit
    const std::string got = ReadToEnd(fd, 5s);
    ::close(fd);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 200 OK"));
    EXPECT_LT(got.size(), std::size_t{32} << 20);  // cut off, not waited for
    // The server goes on serving.
    EXPECT_EQ(Exchange(served_.port(), "GET / HTTP/1.1\r\nHost: t\r\n\r\n").body, "root");
  }
}

TEST_F(LimitsTest, AClientThatLeavesMidRequestGetsNothing) {
  struct Case {
    std::string name, request;
    bool reset;
  };
  const Case cases[] = {
      {"body cut short", "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\nabc", false},
      {"headers cut short", "GET / HTTP/1.1\r\nHost: t\r\nX-Half: ", false},
      {"reset mid-body", "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\nabc", true},
  };
  for (const Case& c : cases) {
    int fd = RawSocket();
    ASSERT_TRUE(ConnectLoopback(fd, served_.port())) << c.name;
    ASSERT_EQ(::send(fd, c.request.data(), c.request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(c.request.size()));
    std::this_thread::sleep_for(50ms);  // the server has read the part
    if (c.reset) {
      linger abort_on_close{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
      ::close(fd);
    } else {
      ::shutdown(fd, SHUT_WR);
      EXPECT_EQ(ReadToEnd(fd, 2s), "") << c.name;
      ::close(fd);
    }
  }
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Exchange(served_.port(), "GET / HTTP/1.1\r\nHost: t\r\n\r\n").body, "root");
  EXPECT_TRUE(seen_->Get().empty());
}

// Connects from `local`, a loopback address such as "127.0.0.7"; -1 when it cannot.
int ConnectFrom(int port, const char* local) {
  int fd = RawSocket();
  sockaddr_in from{};
  from.sin_family = AF_INET;
  ::inet_pton(AF_INET, local, &from.sin_addr);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 || !ConnectLoopback(fd, port)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendText(int fd, std::string_view text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// What arrives on `fd` until `expected` has, the peer closes or `wait` passes.
std::string ReadUntil(int fd, std::string_view expected, std::chrono::milliseconds wait) {
  std::string out;
  const auto until = Clock::now() + wait;
  char buf[4096];
  while (out.find(expected) == std::string::npos && Clock::now() < until) {
    if (!Readable(fd, 50ms)) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// True when the server closes `fd` within `wait` without sending anything more.
bool ClosedSilently(int fd, std::chrono::milliseconds wait) {
  if (!Readable(fd, wait)) return false;
  char c;
  return ::recv(fd, &c, 1, 0) <= 0;
}

// Holds the requests of its handler until opened; opened at the latest when
// it goes, so that no worker stays blocked past a failed test.
class Gate {
 public:
  ~Gate() { Open(); }
  void Pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  bool WaitFor(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return waiting_ >= count; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

constexpr std::string_view kGetClose = "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
constexpr std::size_t kBig = 8 << 20;

// A server of `max_connections` with a handler held by `gate`, an echo and a
// big answer; the gate opens before the server stops.
struct Crowded {
  Crowded(std::size_t max_connections, std::size_t per_client = 256, std::string_view uncapped = "")
      : gate(std::make_shared<Gate>()), served(Settings(max_connections, per_client, uncapped)) {
    served.app().Get("/", [](http::Ctx& c) { return c.Send("root"); });
    served.app().Get("/held", [gate = gate](http::Ctx& c) {
      gate->Pass();
      return c.Send("held");
    });
    served.app().Post("/echo", [](http::Ctx& c) { return c.Send(std::string(c.Body())); });
    served.app().Get("/big", [](http::Ctx& c) { return c.Send(std::string(kBig, 'b')); });
    served.Start();
  }
  ~Crowded() { gate->Open(); }
  static http::Settings Settings(std::size_t max_connections, std::size_t per_client,
                                 std::string_view uncapped) {
    http::Settings s = Served::Quiet();
    s.limits.max_connections = max_connections;
    s.limits.max_connections_per_client = per_client;
    s.limits.uncapped_peers = *http::TrustedProxies::Parse(uncapped);
    return s;
  }
  int port() const { return served.port(); }

  std::shared_ptr<Gate> gate;
  Served served;
};

TEST(ConnectionCapTest, ClientsBeyondTheCapWaitWhileEveryConnectionIsBusy) {
  Crowded crowded(2);
  HttpConnection first(crowded.port());
  HttpConnection second(crowded.port());
  for (HttpConnection* c : {&first, &second}) c->Send("GET /held HTTP/1.1\r\nHost: t\r\n\r\n");
  ASSERT_TRUE(crowded.gate->WaitFor(2));

  int third = RawSocket();
  ASSERT_TRUE(ConnectLoopback(third, crowded.port()));  // queued in the backlog
  ASSERT_TRUE(SendText(third, kGetClose));
  // Requests being handled are never closed to make room.
  EXPECT_FALSE(Readable(third, 500ms));

  crowded.gate->Open();
  for (HttpConnection* c : {&first, &second}) {
    auto r = c->Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "held");
  }
  // Both now idle: the longer idle makes way.
  const std::string answer = ReadUntil(third, "root", 5s);
  ::close(third);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
  EXPECT_TRUE(answer.ends_with("root"));
}

// With the one slot taken, a new client waits; a connection waiting for a
// request head is closed for it, one with a request under way is not.
TEST(ConnectionCapTest, IdleConnectionsMakeWayBusyOnesDoNot) {
  struct Case {
    std::string name;
    std::function<void(int fd)> begin;
    bool closed;
    // For a connection left open: ends its exchange and checks the answer.
    std::function<void(int fd, Gate& gate)> finish;
  };
  const auto answered = [](int fd) {
    ASSERT_TRUE(SendText(fd, "GET / HTTP/1.1\r\nHost: t\r\n\r\n"));
    ASSERT_TRUE(ReadUntil(fd, "root", 5s).ends_with("root"));
  };
  const Case cases[] = {
      {"silent", [](int) {}, true, {}},
      {"first head in part", [](int fd) { SendText(fd, "GET / HTTP/1.1\r\nHost: t\r\n"); }, true, {}},
      {"idle after an answer", answered, true, {}},
      {"next head in part",
       [&](int fd) {
         answered(fd);
         SendText(fd, "GET / HTTP/1.1\r\n");
       },
       true,
       {}},
      {"body in part",
       [](int fd) { SendText(fd, "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 6\r\n\r\nabc"); }, false,
       [](int fd, Gate&) {
         SendText(fd, "def");
         EXPECT_TRUE(ReadUntil(fd, "abcdef", 5s).ends_with("abcdef"));
       }},
      {"request being handled", [](int fd) { SendText(fd, "GET /held HTTP/1.1\r\nHost: t\r\n\r\n"); }, false,
       [](int fd, Gate& gate) {
         gate.Open();
         EXPECT_TRUE(ReadUntil(fd, "held", 5s).ends_with("held"));
       }},
      {"answer being written", [](int fd) { SendText(fd, "GET /big HTTP/1.1\r\nHost: t\r\n\r\n"); }, false,
       [](int fd, Gate&) {
         std::size_t body = 0;
         std::string head;
         char buf[65536];
         while (Readable(fd, 5s)) {
           const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
           if (n <= 0) break;
           body += static_cast<std::size_t>(n);
           if (head.size() < 4096) head.append(buf, static_cast<std::size_t>(std::min<ssize_t>(n, 4096)));
           if (const std::size_t end = head.find("\r\n\r\n");
               end != std::string::npos && body >= end + 4 + kBig) {
             break;
           }
         }
         EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK"));
         EXPECT_GE(body, kBig);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Crowded crowded(1);
    int held = RawSocket();
    int small = 4096;  // the big answer stays unread in the server's buffers
    ::setsockopt(held, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(ConnectLoopback(held, crowded.port()));
    c.begin(held);
    std::this_thread::sleep_for(400ms);  // longer than a newly admitted client is spared

    int newcomer = RawSocket();
    ASSERT_TRUE(ConnectLoopback(newcomer, crowded.port()));
    ASSERT_TRUE(SendText(newcomer, kGetClose));
    if (c.closed) {
      EXPECT_TRUE(ClosedSilently(held, 2s));
    } else {
      EXPECT_FALSE(Readable(newcomer, 500ms));  // waits for the busy one
      c.finish(held, *crowded.gate);
    }
    EXPECT_TRUE(ReadUntil(newcomer, "root", 5s).ends_with("root"));
    ::close(newcomer);
    ::close(held);
  }
}

TEST(ConnectionCapTest, TheLongestIdleCloseFirst) {
  Crowded crowded(10);
  std::vector<std::unique_ptr<HttpConnection>> idle;
  for (int i = 0; i < 10; ++i) {
    idle.push_back(std::make_unique<HttpConnection>(crowded.port()));
    idle.back()->Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    ASSERT_TRUE(idle.back()->Read());
    std::this_thread::sleep_for(5ms);  // each idle a little less long than the one before
  }
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(Exchange(crowded.port(), kGetClose).body, "root");
  // The ones closed are the first ones, and some stay open.
  std::vector<bool> closed;
  for (auto& c : idle) {
    c->Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    std::optional<testsupport::HttpResponse> r = c->Read();
    closed.push_back(!r);
  }
  const auto open = std::find(closed.begin(), closed.end(), false);
  EXPECT_NE(open, closed.begin()) << "none closed";
  EXPECT_NE(open, closed.end()) << "all closed";
  EXPECT_EQ(std::find(open, closed.end(), true), closed.end()) << "a later one closed before an earlier";
}

TEST(ConnectionCapTest, ConnectionsPerClientAddress) {
  struct Case {
    std::string name;
    std::size_t per_client;
    std::string uncapped;
    std::vector<const char*> from;
    std::vector<bool> admitted;
  };
  const Case cases[] = {
      {"over the cap refused", 2, "", {"127.0.0.7", "127.0.0.7", "127.0.0.7"}, {true, true, false}},
      {"counted per address",
       2,
       "",
       {"127.0.0.7", "127.0.0.7", "127.0.0.8", "127.0.0.7", "127.0.0.8"},
       {true, true, true, false, true}},
      {"a trusted proxy exempt",
       2,
       "127.0.0.7",
       {"127.0.0.7", "127.0.0.7", "127.0.0.7", "127.0.0.8", "127.0.0.8", "127.0.0.8"},
       {true, true, true, true, true, false}},
      {"no cap", 0, "", {"127.0.0.7", "127.0.0.7", "127.0.0.7"}, {true, true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Crowded crowded(100, c.per_client, c.uncapped);
    std::vector<int> open;
    for (std::size_t i = 0; i < c.from.size(); ++i) {
      const int fd = ConnectFrom(crowded.port(), c.from[i]);
      ASSERT_GE(fd, 0);
      open.push_back(fd);
      SendText(fd, "GET / HTTP/1.1\r\nHost: t\r\n\r\n");
      const std::string got = ReadUntil(fd, "root", 2s);
      // Refused: closed at once, nothing read or answered.
      EXPECT_EQ(got.ends_with("root"), c.admitted[i]) << i << ": " << got;
    }
    for (int fd : open) ::close(fd);
    if (c.per_client == 0) continue;
    // Closed connections give their count back.
    bool again = false;
    for (auto until = Clock::now() + 5s; !again && Clock::now() < until;) {
      std::this_thread::sleep_for(50ms);
      std::vector<int> fds;
      again = true;
      for (std::size_t i = 0; i < c.per_client; ++i) {
        fds.push_back(ConnectFrom(crowded.port(), c.from[0]));
        SendText(fds.back(), "GET / HTTP/1.1\r\nHost: t\r\n\r\n");
        again = again && ReadUntil(fds.back(), "root", 2s).ends_with("root");
      }
      for (int fd : fds) ::close(fd);
    }
    EXPECT_TRUE(again);
  }
}

// Restores the open-files limit and closes the filler descriptors.
class DescriptorShortage {
 public:
  // Lowers the soft limit a little above the descriptors in use and takes
  // every one left, so that the next accept fails with EMFILE.
  DescriptorShortage() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowest_free = ::open("/dev/null", O_RDONLY);
    ::close(lowest_free);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(lowest_free + 16);
    setrlimit(RLIMIT_NOFILE, &lowered);
    for (int i = 0; i < 64; ++i) {
      int fd = ::open("/dev/null", O_RDONLY);
      if (fd < 0) {
        exhausted_ = errno == EMFILE;
        break;
      }
      fillers_.push_back(fd);
    }
  }
  ~DescriptorShortage() { End(); }
  void End() {
    for (int fd : fillers_) ::close(fd);
    fillers_.clear();
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  bool exhausted() const { return exhausted_; }

 private:
  rlimit saved_{};
  std::vector<int> fillers_;
  bool exhausted_ = false;
};

// Out of descriptors, an idle connection is closed to admit a waiting
// client; with none to close, the client is closed at once rather than left
// waiting. Either way accepting goes on once descriptors are free.
TEST(DescriptorShortageTest, IdleConnectionsMakeWayOrTheClientIsToldAtOnce) {
  for (const bool with_idle : {true, false}) {
    SCOPED_TRACE(with_idle ? "an idle connection" : "none idle");
    Served served;
    served.app().Get("/", [](http::Ctx& c) { return c.Send("root"); });
    served.Start();
    std::optional<HttpConnection> idle;
    if (with_idle) {
      idle.emplace(served.port());
      idle->Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
      ASSERT_TRUE(idle->Read());
      std::this_thread::sleep_for(400ms);
    }
    int waiting = RawSocket();  // made before the descriptors run out
    {
      DescriptorShortage shortage;
      ASSERT_TRUE(shortage.exhausted());
      ASSERT_TRUE(ConnectLoopback(waiting, served.port()));  // the kernel queues it; accept fails
      ASSERT_TRUE(SendText(waiting, kGetClose));
      if (with_idle) {
        EXPECT_TRUE(ReadUntil(waiting, "root", 5s).ends_with("root"));
        EXPECT_TRUE(idle->ClosedByServer());
      } else {
        EXPECT_TRUE(ClosedSilently(waiting, 1s));
        std::this_thread::sleep_for(100ms);  // the server is done refusing
      }
    }
    ::close(waiting);
    EXPECT_EQ(Exchange(served.port(), "GET / HTTP/1.1\r\nHost: t\r\n\r\n").body, "root");
  }
}

TEST(EmptyPortTest, TheSystemPicksAPort) {
  http::App app(Served::Quiet());
  app.Get("/", [](http::Ctx& c) { return c.Send("picked"); });
  auto port = app.Start("127.0.0.1:");
  ASSERT_TRUE(port) << port.error().Text();
  EXPECT_GT(*port, 0);
  EXPECT_EQ(Exchange(*port, "GET / HTTP/1.1\r\nHost: t\r\n\r\n").body, "picked");
  app.Shutdown();
}

}  // namespace
