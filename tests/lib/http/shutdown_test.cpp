// A graceful stop over real sockets: the port closes at once, idle
// connections close, a request under way still gets its whole answer, and a
// handler that outlives the grace does not hold the stop up.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "lib/http/app.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"

namespace {

using namespace std::chrono_literals;
using http_test::Served;
using Client = testsupport::HttpConnection;
using Clock = std::chrono::steady_clock;

// A handler that blocks until the test lets it go; shared so that a handler
// left running after the test still finds it.
struct Gate {
  std::promise<void> entered;
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
};

http::Handler GatedHandler(std::shared_ptr<Gate> gate) {
  return [gate](http::Ctx& c) -> error::Expected<void> {
    gate->entered.set_value();
    gate->opened.wait();
    return c.Send("slow answer");
  };
}

TEST(GracefulShutdown, FinishesTheRequestUnderWayAndRefusesNewClients) {
  Served served;
  auto gate = std::make_shared<Gate>();
  served.app().Get("/slow", GatedHandler(gate));
  served.app().Get("/fast", [](http::Ctx& c) { return c.Send("fast"); });
  served.Start();
  const int port = served.port();
  auto waited = std::async(std::launch::async, [&] { return served.app().Wait(); });

  // An idle kept-alive connection: it has had its answer and waits for more.
  Client idle(port);
  idle.Send("GET /fast HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_EQ(idle.Read()->status, 200);

  Client busy(port);
  busy.Send("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_EQ(gate->entered.get_future().wait_for(5s), std::future_status::ready);

  auto stopped = std::async(std::launch::async, [&] { return served.app().Shutdown(10s); });
  // Shutdown closes the port before it waits for the request.
  const auto deadline = Clock::now() + 2s;
  while (testsupport::Accepts(port) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(testsupport::Accepts(port));
  EXPECT_TRUE(idle.ClosedByServer());
  EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout) << "did not wait for the request";

  gate->open.set_value();
  std::optional<testsupport::HttpResponse> answer = busy.Read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "slow answer");
  EXPECT_EQ(answer->Header("Connection"), "close");
  EXPECT_TRUE(busy.ClosedByServer());

  ASSERT_EQ(stopped.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(stopped.get());
  ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(waited.get().has_value());
}

TEST(GracefulShutdown, AHandlerBeyondTheGraceDoesNotHoldTheStopUp) {
  auto gate = std::make_shared<Gate>();
  {
    Served served;
    served.app().Get("/stuck", GatedHandler(gate));
    served.Start();
    Client stuck(served.port());
    stuck.Send("GET /stuck HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(gate->entered.get_future().wait_for(5s), std::future_status::ready);

    const auto start = Clock::now();
    EXPECT_FALSE(served.app().Shutdown(300ms));
    EXPECT_LT(Clock::now() - start, 3s);
    EXPECT_FALSE(testsupport::Accepts(served.port()));
  }
  gate->open.set_value();  // the abandoned handler ends on its own thread
}

// Only a running handler keeps the stop from being clean: a client still
// sending its request when the grace ends is simply closed.
TEST(GracefulShutdown, AClientStillSendingItsRequestIsClosedAtTheEnd) {
  Served served;
  served.app().Get("/", [](http::Ctx& c) { return c.Send("x"); });
  served.Start();
  Client slow(served.port());
  slow.Send("GET / HTTP/1.1\r\nHost: x\r\n");  // the headers never end
  std::this_thread::sleep_for(50ms);
  const auto start = Clock::now();
  EXPECT_TRUE(served.app().Shutdown(300ms));
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_TRUE(slow.ClosedByServer());
}

TEST(GracefulShutdown, AnIdleServerStopsAtOnce) {
  Served served;
  served.app().Get("/", [](http::Ctx& c) { return c.Send("x"); });
  served.Start();
  Client idle(served.port());
  idle.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_EQ(idle.Read()->status, 200);
  const auto start = Clock::now();
  EXPECT_TRUE(served.app().Shutdown(10s));
  EXPECT_LT(Clock::now() - start, 2s);
  EXPECT_TRUE(idle.ClosedByServer());
}

}  // namespace
