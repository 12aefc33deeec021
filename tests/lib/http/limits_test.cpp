// Connection limits over real sockets, with the time limits shortened: slow
// requests get 408, idle connections close, a client that does not read is
// dropped, the connection cap holds clients back, a shortage of descriptors
// only pauses accepting, and a client that leaves mid-request gets nothing.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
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

TEST(ConnectionCapTest, ClientsBeyondTheCapWaitUntilOneCloses) {
  http::Settings settings = Served::Quiet();
  settings.limits.max_connections = 2;
  Served served(std::move(settings));
  served.app().Get("/", [](http::Ctx& c) { return c.Send("root"); });
  served.Start();

  auto first = std::make_unique<HttpConnection>(served.port());
  HttpConnection second(served.port());
  for (HttpConnection* c : {first.get(), &second}) {
    c->Send("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    ASSERT_TRUE(c->Read());  // both accepted and kept alive
  }
  int third = RawSocket();
  ASSERT_TRUE(ConnectLoopback(third, served.port()));  // queued in the backlog
  const std::string request = "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(third, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  EXPECT_FALSE(Readable(third, 300ms));  // not accepted while two are open

  first.reset();  // a slot frees up
  const std::string answer = ReadToEnd(third, 5s);
  ::close(third);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
  EXPECT_TRUE(answer.ends_with("root"));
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

TEST(DescriptorShortageTest, AcceptingPausesAndResumes) {
  Served served;
  served.app().Get("/", [](http::Ctx& c) { return c.Send("root"); });
  served.Start();

  int waiting = RawSocket();  // made before the descriptors run out
  {
    DescriptorShortage shortage;
    ASSERT_TRUE(shortage.exhausted());
    ASSERT_TRUE(ConnectLoopback(waiting, served.port()));  // the kernel queues it; accept fails
    const std::string request = "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n";
    ::send(waiting, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_FALSE(Readable(waiting, 300ms));
  }
  const std::string answer = ReadToEnd(waiting, 5s);
  ::close(waiting);
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 OK")) << answer;
  EXPECT_EQ(Exchange(served.port(), "GET / HTTP/1.1\r\nHost: t\r\n\r\n").body, "root");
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
