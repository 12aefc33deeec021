// Shared bodies: where the bytes are held by size, that a file-held body
// cannot be changed through its descriptor, and that large ones reach the
// client whole by sendfile, interleaved with other answers on one connection.

#include "lib/http/shared_body.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "lib/http/app.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"

namespace {

using http::SharedBody;
using http_test::Served;

std::string Pattern(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return out;
}

TEST(SharedBodyTest, LargeBodiesLiveInASealedFile) {
  const struct {
    std::size_t size;
    bool in_file;
  } cases[] = {
      {0, false},
      {100, false},
      {SharedBody::kInFileFrom - 1, false},
      {SharedBody::kInFileFrom, true},
      {(1 << 20) + 3, true},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.size);
    const std::string bytes = Pattern(tc.size);
    const SharedBody body{std::string(bytes)};
    EXPECT_EQ(body.View(), bytes);
    EXPECT_EQ(body.Size(), tc.size);
    EXPECT_EQ(body.Descriptor() >= 0, tc.in_file);
    if (!tc.in_file) continue;
    const int seals = ::fcntl(body.Descriptor(), F_GET_SEALS);
    EXPECT_EQ(seals & (F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL),
              F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    EXPECT_EQ(::pwrite(body.Descriptor(), "x", 1, 0), -1);
    EXPECT_EQ(::ftruncate(body.Descriptor(), 0), -1);
    EXPECT_EQ(body.View(), bytes);
  }
}

class SharedBodyServedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http::App& app = served_.app();
    // Answered by a kept part, as kept pages are; "?build" by the build part.
    app.Get("/big", Sharing(big_));
    app.Get("/least", Sharing(least_));
    app.Get("/small", [](http::Ctx& c) { return c.Send("small"); });
    served_.Start();
  }

  static http::Route Sharing(const http::SharedBodyHandle& body) {
    return {.kept =
                [body](http::KeptCtx& c) {
                  if (c.OriginalURL().ends_with("?build")) return http::Kept::kBuild;
                  c.SendShared(body);
                  return http::Kept::kAnswered;
                },
            .build = [body](http::Ctx& c) -> error::Expected<void> {
              c.SendShared(body);
              return {};
            }};
  }

  const std::string bytes_ = Pattern(24 << 20);
  const http::SharedBodyHandle big_ = std::make_shared<const SharedBody>(std::string(bytes_));
  const std::string least_bytes_ = Pattern(SharedBody::kInFileFrom);
  const http::SharedBodyHandle least_ = std::make_shared<const SharedBody>(std::string(least_bytes_));
  Served served_;
};

// The client reads only after a while, so the socket fills and the sending
// goes on as it drains; the answers after it on the connection stay whole.
TEST_F(SharedBodyServedTest, ALargeBodyArrivesWholeBetweenOtherAnswers) {
  ASSERT_GE(big_->Descriptor(), 0);
  testsupport::HttpConnection conn(served_.port());
  conn.Send(
      "GET /big HTTP/1.1\r\nHost: t\r\n\r\n"
      "HEAD /big HTTP/1.1\r\nHost: t\r\n\r\n"
      "GET /small HTTP/1.1\r\nHost: t\r\n\r\n"
      "GET /big?build HTTP/1.1\r\nHost: t\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const struct {
    bool head;
    std::size_t length;
    std::string body;
  } expected[] = {{false, bytes_.size(), bytes_},
                  {true, bytes_.size(), ""},
                  {false, 5, "small"},
                  {false, bytes_.size(), bytes_}};
  for (const auto& e : expected) {
    std::optional<testsupport::HttpResponse> r = conn.Read(e.head);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->Header("Content-Length"), std::to_string(e.length));
    EXPECT_TRUE(r->body == e.body) << "body of " << r->body.size() << " bytes";
  }
}

// Many small sendfile answers pipelined in one go: each whole, in order.
TEST_F(SharedBodyServedTest, PipelinedSendfileAnswersStayInOrder) {
  testsupport::HttpConnection conn(served_.port());
  std::string requests;
  for (int i = 0; i < 300; ++i)
    requests +=
        i % 3 == 2 ? "GET /small HTTP/1.1\r\nHost: t\r\n\r\n" : "GET /least HTTP/1.1\r\nHost: t\r\n\r\n";
  conn.Send(requests);
  for (int i = 0; i < 300; ++i) {
    std::optional<testsupport::HttpResponse> r = conn.Read();
    ASSERT_TRUE(r.has_value()) << "answer " << i;
    ASSERT_TRUE(r->body == (i % 3 == 2 ? std::string("small") : least_bytes_)) << "answer " << i;
  }
}

}  // namespace
