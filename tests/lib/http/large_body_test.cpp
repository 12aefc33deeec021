// Bodies over the general 4 MiB: only a path given a LargeBody takes them,
// only from requests its admit check lets in, up to its own limit, and
// with a body time limit scaled to the body's length.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "lib/http/app.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"

namespace {

using namespace std::chrono_literals;
using http_test::Served;
using testsupport::HttpConnection;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;

// Decides from the headers alone, so a large body can be refused before any of it is read. Only
// `/upload` is registered with this check.
bool HasKey(const http::HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (name == "X-Key" && value == "yes") return true;
  }
  return false;
}

http::Settings Settings() {
  http::Settings s = Served::Quiet();
  // Short enough that the trickled body, about a second long, overruns it on a path without a
  // scaled limit.
  s.limits.body_timeout = 300ms;
  s.error_handler = [](http::Ctx& c, const error::Error& e) -> error::Expected<void> {
    c.Status(http::ErrorStatus(e));
    return c.Send("page " + std::to_string(http::ErrorStatus(e)));
  };
  return s;
}

// Each handler answers with the number of body bytes it got, so a 200 with the right text shows
// that the whole body arrived. `/other` gets no LargeBody and stays under the general limits.
void Register(http::App& app) {
  const auto size = [](http::Ctx& c) { return c.Send(std::to_string(c.Body().size())); };
  app.Post("/upload", size);
  app.Post("/other", size);
  app.Post("/slow", size);
  app.AcceptLargeBody(
      {.path = "/upload", .max_bytes = 8 * kMiB, .min_bytes_per_second = 64 * 1024, .admit = HasKey});
  // 1 KiB/s: a body of 2,000 bytes gets about 2 s instead of 0.3 s.
  app.AcceptLargeBody({.path = "/slow", .max_bytes = 8 * kMiB, .min_bytes_per_second = 1024, .admit = {}});
}

// Builds the head only. The caller sends the body, or leaves it out to see what the server does
// with a declared length alone.
std::string Post(std::string_view path, std::size_t length, bool key) {
  return "POST " + std::string(path) + " HTTP/1.1\r\nHost: t\r\n" + (key ? "X-Key: yes\r\n" : "") +
         "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

class LargeBodyTest : public ::testing::Test {
 protected:
  LargeBodyTest() : served_(Settings()) {}
  void SetUp() override {
    Register(served_.app());
    served_.Start();
  }
  Served served_;
};

TEST_F(LargeBodyTest, OnlyTheAdmittedPathTakesLargeBodies) {
  // Between the general 4 MiB and the 8 MiB of `/upload`, so the path and its admit check decide
  // the outcome.
  const std::size_t big = 6 * kMiB;
  const struct {
    const char* name;
    std::string head;
    bool sendBody;
    int status;
  } cases[] = {
      {"admitted", Post("/upload", big, true), true, 200},
      {"admitted, as routes match", Post("/UPLOAD/", big, true), true, 200},
      {"small, not admitted", Post("/upload", 1000, false), true, 200},
      // Refused from the head alone, before any of the body is read.
      {"not admitted", Post("/upload", big, false), false, 413},
      {"another path", Post("/other", big, true), false, 413},
      {"over the path's limit", Post("/upload", 8 * kMiB + 1, true), false, 413},
  };
  for (const auto& c : cases) {
    // A fresh connection for each case: a refused request leaves its declared body unsent, and a
    // following head could be taken for that body.
    HttpConnection client(served_.port());
    client.Send(c.head);
    std::size_t length = 0;
    if (c.sendBody) {
      // "Length: " is 8 characters, so the substring starts at the first digit; `stoul` stops at
      // the carriage return.
      length = std::stoul(c.head.substr(c.head.find("Length: ") + 8));
      client.Send(std::string(length, 'x'));
    }
    auto reply = client.Read();
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, c.status) << c.name;
    if (c.status == 200) {
      EXPECT_EQ(reply->body, std::to_string(length)) << c.name;
    }
  }
}

TEST_F(LargeBodyTest, ChunkedBodiesStopAtThePathsLimit) {
  HttpConnection client(served_.port());
  client.Send("POST /upload HTTP/1.1\r\nHost: t\r\nX-Key: yes\r\nTransfer-Encoding: chunked\r\n\r\n");
  // The chunk size is hexadecimal: 100000 is 1,048,576 bytes, which must equal `kMiB` for the
  // framing to hold.
  const std::string chunk = "100000\r\n" + std::string(kMiB, 'c') + "\r\n";
  // Nine chunks make 9 MiB, past the limit of 8. No closing zero chunk is sent, so the refusal has
  // to come from the bytes counted so far.
  for (int i = 0; i < 9; ++i) client.Send(chunk);
  auto reply = client.Read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 413);
}

TEST(LargeBodyServeBytes, TheInMemoryTransportKeepsTheSameLimits) {
  http::App app(Settings());
  Register(app);
  const std::string body(5 * kMiB, 'x');
  auto parsed = testsupport::ParseResponse(app.ServeBytes(Post("/upload", body.size(), true) + body));
  EXPECT_EQ(parsed.status, 200);
  EXPECT_EQ(parsed.body, std::to_string(body.size()));
  // The request carries the key here too, which doesn't help on a path without a LargeBody.
  EXPECT_EQ(testsupport::ParseResponse(app.ServeBytes(Post("/other", body.size(), true) + body)).status, 413);
}

// A body trickled for about a second: past the general 0.3 s, within the
// scaled 2 s; and a scaled limit still ends.
TEST_F(LargeBodyTest, TheBodyTimeLimitScalesWithItsLength) {
  const struct {
    const char* name;
    std::string path;
    int status;
  } cases[] = {
      {"scaled", "/slow", 200},
      {"general", "/other", 408},
  };
  for (const auto& c : cases) {
    HttpConnection client(served_.port());
    client.Send(Post(c.path, 2000, false));
    std::atomic<bool> answered{false};
    // Sends 20 pieces of 100 bytes, 50 ms apart: the declared 2,000 bytes in about 1 s. The
    // `answered` flag ends the sending early once a reply such as the 408 is in.
    std::thread trickler([&] {
      for (int i = 0; i < 20 && !answered; ++i) {
        client.Send(std::string(100, 't'));
        std::this_thread::sleep_for(50ms);
      }
    });
    auto reply = client.Read();
    answered = true;
    // Joined before the assertion, which may return from the test: destroying a joinable thread
    // terminates the program, and the thread uses `client` by reference.
    trickler.join();
    ASSERT_TRUE(reply) << c.name;
    EXPECT_EQ(reply->status, c.status) << c.name;
  }

  HttpConnection silent(served_.port());
  const auto began = Clock::now();
  silent.Send(Post("/slow", 2000, false));
  auto reply = silent.Read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 408);
  // 2,000 bytes at 1,024 a second allow about 1.95 s, so 1.5 s leaves some margin yet rules out
  // the general 0.3 s.
  EXPECT_GT(Clock::now() - began, 1500ms);
}

}  // namespace
