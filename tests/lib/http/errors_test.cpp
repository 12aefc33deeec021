// Errors: the error handler and its fallback, thrown failures, request-reading
// failures with their exact bytes, keep-alive, and slow handlers.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/http/app.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"

namespace {

using http_test::Served;
using testsupport::Exchange;
using testsupport::HttpConnection;
using testsupport::HttpResponse;

// An error handler that records what it saw and writes "page <code> <text>"
// without setting a status.
struct Recorder {
  // Guards seen, which the error handler fills on the server's side while the test reads it from
  // its own thread.
  std::mutex mutex;
  std::vector<std::string> seen;
  int calls() {
    std::lock_guard lock(mutex);
    return static_cast<int>(seen.size());
  }
};

// The handler holds its own shared_ptr to the recorder, so the recorder lives as long as any copy
// of these settings.
http::Settings Recording(std::shared_ptr<Recorder> rec) {
  http::Settings s = Served::Quiet();
  s.error_handler = [rec](http::Ctx& c, const error::Error& e) -> error::Expected<void> {
    // Combines code and text, for example "500 database is down"; the same line is recorded and
    // later sent in the page.
    std::string line = std::to_string(http::ErrorStatus(e)) + " " + e.Text();
    {
      // Recording comes before the failing branches, so a call that goes on to fail or throw is
      // counted too. The inner scope releases the lock before any response is written.
      std::lock_guard lock(rec->mutex);
      rec->seen.push_back(line);
    }
    // The error text selects how the handler misbehaves; the "/eh-" routes of the fixture produce
    // these three texts.
    if (e.Text() == "fail the handler") return error::Fail("handler failed");
    if (e.Text() == "write then fail") {
      (void)c.Send("partial page");
      return error::Fail("handler failed");
    }
    if (e.Text() == "throw in handler") throw std::runtime_error("thrown by the error handler");
    c.ContentType("text/html; charset=utf-8");
    return c.Send("page " + line);
  };
  return s;
}

class ErrorHandlerTest : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so rec_ has to stay declared before served_.
  // Otherwise Recording would copy a pointer that is not yet set.
  ErrorHandlerTest() : rec_(std::make_shared<Recorder>()), served_(Recording(rec_)) {}

  void SetUp() override {
    http::App& app = served_.app();
    app.Get("/fail", [](http::Ctx&) -> error::Expected<void> { return error::Fail("database is down"); });
    // No text is given, so the error takes the standard phrase "Not Found".
    app.Get("/missing",
            [](http::Ctx&) -> error::Expected<void> { return std::unexpected(http::NewError(404)); });
    // Sets a status and a header before failing, to show that both survive into the response the
    // error handler writes.
    app.Get("/teapot", [](http::Ctx& c) -> error::Expected<void> {
      c.Status(418).SetHeader("X-Kept", "yes");
      return error::Fail("after status");
    });
    app.Get("/throw", [](http::Ctx&) -> error::Expected<void> { throw std::runtime_error("boom"); });
    app.Get("/throw-error", [](http::Ctx&) -> error::Expected<void> { throw http::NewError(409, "clash"); });
    // An int carries no message, so this covers the catch-all path, reported as 500 "unknown
    // failure".
    app.Get("/throw-int", [](http::Ctx&) -> error::Expected<void> { throw 42; });
    const std::pair<const char*, const char*> failing[] = {{"/eh-fails", "fail the handler"},
                                                           {"/eh-writes", "write then fail"},
                                                           {"/eh-throws", "throw in handler"}};
    // The lambda copies the text pointer. It points to a string literal, so it stays valid after
    // the array is gone.
    for (auto [path, text] : failing) {
      app.Get(path, [text](http::Ctx&) -> error::Expected<void> { return error::Fail(text); });
    }
    // Registered for POST alone, so a GET on this path gives 405 and not 404.
    app.Post("/only-post", [](http::Ctx& c) { return c.Send("posted"); });
    served_.Start();
  }

  // Sends a request without a body and returns the response; the target goes into the request line
  // exactly as given.
  HttpResponse Get(const std::string& target, const std::string& method = "GET") {
    return Exchange(served_.port(), method + " " + target + " HTTP/1.1\r\nHost: t\r\n\r\n");
  }

  std::shared_ptr<Recorder> rec_;
  Served served_;
};

// Returned errors, thrown values and routing failures all arrive at the same handler. Since it
// sets no status, the response stays 200 while the body shows the error's own code; "/teapot" is
// 418 because its route had already set that.
TEST_F(ErrorHandlerTest, ReceivesEveryErrorAndLeavesTheStatusAlone) {
  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/fail", 200, "page 500 database is down"},
      {"GET", "/missing", 200, "page 404 Not Found"},
      {"GET", "/nowhere", 200, "page 404 Cannot GET /nowhere"},
      {"GET", "/only-post", 200, "page 405 Method Not Allowed"},
      {"GET", "/teapot", 418, "page 500 after status"},
      {"GET", "/throw", 200, "page 500 boom"},
      {"GET", "/throw-error", 200, "page 409 clash"},
      {"GET", "/throw-int", 200, "page 500 unknown failure"},
  };
  for (const Case& c : cases) {
    HttpResponse r = Get(c.target, c.method);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8") << c.target;
  }
  EXPECT_EQ(Get("/teapot").Header("X-Kept"), "yes");
  // The router adds Allow before the error handler runs, and the header is kept in the handler's
  // page.
  EXPECT_EQ(Get("/only-post").Header("Allow"), "POST");
}

// When the error handler itself returns an error or throws, the server answers 500 on its own. The
// standard phrase is used as the body unless something was already written.
TEST_F(ErrorHandlerTest, AFailingErrorHandlerGives500) {
  struct Case {
    std::string target, body, type;
  };
  const Case cases[] = {
      {"/eh-fails", "Internal Server Error", "text/plain; charset=utf-8"},
      {"/eh-writes", "partial page", "text/plain; charset=utf-8"},  // a body already written stays
      {"/eh-throws", "Internal Server Error", "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    HttpResponse r = Get(c.target);
    EXPECT_EQ(r.status, 500) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
    EXPECT_EQ(r.Header("Content-Type"), c.type) << c.target;
  }
  // Three requests with one call each: the handler's own failure is not passed back to it.
  EXPECT_EQ(rec_->calls(), 3);  // the error handler is not called a second time
}

// These requests fail while being read, before a route handler could run, but the error handler
// still gets a context to write to. The connection closes afterwards.
TEST_F(ErrorHandlerTest, ReadFailuresReachTheErrorHandlerAndClose) {
  struct Case {
    std::string name, request, seen;
  };
  // The declared length 4194305 is 4 MiB plus one byte. No body follows, so the 413 must come from
  // the header alone, without waiting for the data.
  const Case cases[] = {
      {"431", "GET / HTTP/1.1\r\nHost: t\r\nX: " + std::string(5000, 'a') + "\r\n\r\n",
       "431 Request Header Fields Too Large"},
      {"413", "POST /only-post HTTP/1.1\r\nHost: t\r\nContent-Length: 4194305\r\n\r\n",
       "413 Request Entity Too Large"},
      {"400", "GET / HTTP/1.1\r\nHost: t\r\nBroken header line\r\n\r\n", "400 Bad Request"},
  };
  for (const Case& c : cases) {
    // Every case opens its own connection, since the server closes it after the failure.
    HttpConnection client(served_.port());
    client.Send(c.request);
    auto r = client.Read();
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, 200) << c.name;  // the handler set no status
    EXPECT_EQ(r->body, "page " + c.seen) << c.name;
    EXPECT_EQ(r->Header("Connection"), "close") << c.name;
    EXPECT_TRUE(client.ClosedByServer()) << c.name;
  }
}

// Unlike a read failure, an unknown method leaves the connection usable: the second pipelined
// request is answered too, and the first response has no Connection header.
TEST_F(ErrorHandlerTest, UnknownMethodIsAnsweredWithoutTheErrorHandler) {
  HttpConnection client(served_.port());
  client.Send("FOO / HTTP/1.1\r\nHost: t\r\n\r\nget / HTTP/1.1\r\nHost: t\r\n\r\n");
  auto first = client.Read();
  auto second = client.Read();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->RawWithoutDate(),
            "HTTP/1.1 400 Bad Request\r\nDate: <date>\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 19\r\n\r\nInvalid http method");
  EXPECT_EQ(second->body, "Invalid http method");  // methods are case-sensitive
  EXPECT_EQ(rec_->calls(), 0);
}

// With the default error handler the status and text of the error go out as plain text.
class DefaultErrorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers with the body's size, so a 4 MiB upload can be checked by comparing a short number.
    served_.app().Post("/echo", [](http::Ctx& c) { return c.Send(std::to_string(c.Body().size())); });
    served_.app().Get("/", [](http::Ctx& c) { return c.Send("root"); });
    served_.Start();
  }
  Served served_;
};

TEST_F(DefaultErrorsTest, ExactBytesOfReadFailures) {
  struct Case {
    std::string name, request, answer;
  };
  // Builds the whole expected response from code and text. The length follows from the text, so
  // "Bad Request" gives Content-Length: 11, and the text appears both as reason phrase and as
  // body.
  auto answer = [](int code, std::string_view text) {
    return "HTTP/1.1 " + std::to_string(code) + " " + std::string(text) +
           "\r\nDate: <date>\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(text.size()) + "\r\nConnection: close\r\n\r\n" + std::string(text);
  };
  const std::string big_header = "GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(4100, 'b') + "\r\n\r\n";
  // An oversized request line gets the same 431 as an oversized header. In the chunked case 400001
  // is hexadecimal, or 4194305 bytes, so the body limit holds even when no Content-Length
  // announces the size.
  const Case cases[] = {
      {"header too large", big_header, answer(431, "Request Header Fields Too Large")},
      {"request line too large", "GET /" + std::string(5000, 'p') + " HTTP/1.1\r\nHost: t\r\n\r\n",
       answer(431, "Request Header Fields Too Large")},
      {"body too large", "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 4194305\r\n\r\n",
       answer(413, "Request Entity Too Large")},
      {"chunked body too large",
       "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n400001\r\n" +
           std::string(0x400001, 'x') + "\r\n0\r\n\r\n",
       answer(413, "Request Entity Too Large")},
      {"bad request line", "GARBAGE\r\n\r\n", answer(400, "Bad Request")},
      {"bad header", "GET / HTTP/1.1\r\nHost: t\r\nNo colon here\r\n\r\n", answer(400, "Bad Request")},
      {"bad chunk size", "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       answer(400, "Bad Request")},
      {"bad content length", "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 12x\r\n\r\n",
       answer(400, "Bad Request")},
      {"bad version", "GET / HTTP/9.9\r\n\r\n", answer(400, "Bad Request")},
  };
  for (const Case& c : cases) {
    HttpConnection client(served_.port());
    client.Send(c.request);
    auto r = client.Read();
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->RawWithoutDate(), c.answer) << c.name;
    // The header announces the close, and this checks that the server really carries it out.
    EXPECT_TRUE(client.ClosedByServer()) << c.name;
  }
  // Whatever came before, the server goes on serving.
  EXPECT_EQ(Exchange(served_.port(), "GET / HTTP/1.1\r\nHost: t\r\n\r\n").body, "root");
}

// Counterpart to the 413 cases: 4194304 bytes is still accepted, one more is not. In the chunked
// case the sizes 3 and 2 add up to 5, so chunk framing is not counted as body.
TEST_F(DefaultErrorsTest, BodiesUpToTheLimitAreRead) {
  struct Case {
    std::string name, request, body;
  };
  const Case cases[] = {
      {"exactly 4 MiB",
       "POST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 4194304\r\n\r\n" + std::string(4194304, 'x'),
       "4194304"},
      {"chunked",
       "POST /echo HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       "5"},
      {"continue", "POST /echo HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nabc",
       "3"},
  };
  for (const Case& c : cases) {
    HttpConnection client(served_.port());
    client.Send(c.request);
    auto r = client.Read();
    // A request with Expect may first draw an interim 100 response; the final answer is then the
    // next one on the connection. The test accepts a server that skips the interim one.
    if (r && r->status == 100) r = client.Read();
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->status, 200) << c.name;
    EXPECT_EQ(r->body, c.body) << c.name;
  }
}

TEST_F(DefaultErrorsTest, KeepAliveAndConnectionClose) {
  HttpConnection client(served_.port());
  // Pipelined: answered in order on one connection.
  client.Send(
      "GET / HTTP/1.1\r\nHost: t\r\n\r\nPOST /echo HTTP/1.1\r\nHost: t\r\nContent-Length: 2\r\n\r\nabGET / "
      "HTTP/1.1\r\nHost: t\r\n\r\n");
  // The body "ab" is followed directly by the next request line, so the third answer is right only
  // if the server consumed exactly two bytes of body. Persistence is the default in HTTP/1.1,
  // hence no Connection header.
  for (const char* body : {"root", "2", "root"}) {
    auto r = client.Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, body);
    EXPECT_FALSE(r->Header("Connection").has_value());
  }
  // Uses the same connection after the three answers, which also shows that it was still open.
  client.Send("GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
  auto last = client.Read();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->Header("Connection"), "close");
  EXPECT_TRUE(client.ClosedByServer());

  // HTTP/1.0 closes by default, and a request of that version is accepted without a Host header.
  HttpConnection old(served_.port());
  old.Send("GET / HTTP/1.0\r\n\r\n");
  auto r10 = old.Read();
  ASSERT_TRUE(r10);
  EXPECT_EQ(r10->body, "root");
  EXPECT_EQ(r10->Header("Connection"), "close");
  EXPECT_TRUE(old.ClosedByServer());

  // An HTTP/1.0 client has to ask for persistence, and the server confirms it in the response. The
  // second answer proves that the connection stayed open.
  HttpConnection old_kept(served_.port());
  old_kept.Send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\nGET / HTTP/1.0\r\n\r\n");
  auto kept = old_kept.Read();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Header("Connection"), "keep-alive");
  ASSERT_TRUE(old_kept.Read());
}

TEST(SlowHandlerTest, SlowHandlersDoNotHoldUpOthers) {
  Served served;
  std::promise<void> release;
  // A shared future lets all the blocked handlers wait on one promise; a plain future can be
  // consumed just once.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> waiting{0};
  served.app().Get("/slow", [released, &waiting](http::Ctx& c) {
    ++waiting;
    released.wait();
    return c.Send("slow");
  });
  served.app().Get("/fast", [](http::Ctx& c) { return c.Send("fast"); });
  served.Start();

  // More blocked handlers than there are CPUs, hence workers at the start.
  constexpr int kSlow = 40;
  // Holding the connections here keeps them open while their handlers wait.
  std::vector<std::unique_ptr<HttpConnection>> slow;
  for (int i = 0; i < kSlow; ++i) {
    slow.push_back(std::make_unique<HttpConnection>(served.port()));
    slow.back()->Send("GET /slow HTTP/1.1\r\nHost: t\r\n\r\n");
  }
  // This has to be answered while the slow requests are still held back. With a fixed set of
  // workers, all of them could be blocked and the exchange would not complete.
  EXPECT_EQ(Exchange(served.port(), "GET /fast HTTP/1.1\r\nHost: t\r\n\r\n").body, "fast");
  // Must come before the reads below: no slow handler can answer until the promise is set.
  release.set_value();
  for (auto& c : slow) {
    auto r = c->Read();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "slow");
  }
}

}  // namespace
