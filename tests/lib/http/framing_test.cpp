// Request framing: every shape that lets a front end and this server disagree
// about where a request ends is refused or framed one way and closed, so no
// request hidden in a body is ever answered.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/http/app.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"

namespace {

using http_test::Served;
using testsupport::HttpResponse;
using testsupport::ParseResponse;

// A request that must never be answered when it rides inside a body.
const std::string kHidden = "GET /hidden HTTP/1.1\r\nHost: t\r\n\r\n";

// The status of every answer in `out`, in order, and the last answer.
std::vector<int> Statuses(std::string_view out, HttpResponse& last) {
  std::vector<int> statuses;
  while (!out.empty()) {
    HttpResponse r = ParseResponse(out);
    if (r.status == 0 || r.raw.empty()) break;
    statuses.push_back(r.status);
    out.remove_prefix(r.raw.size());
    last = r;
  }
  return statuses;
}

std::string Post(std::string_view framing, std::string_view body) {
  return "POST /echo HTTP/1.1\r\nHost: t\r\n" + std::string(framing) + "\r\n" + std::string(body);
}

TEST(FramingTest, AmbiguousRequestsAreRefusedOrClosed) {
  http::App app(Served::Quiet());
  app.Post("/echo", [](http::Ctx& c) { return c.Send("echo:" + std::string(c.Body())); });
  app.Get("/", [](http::Ctx& c) { return c.Send("root"); });
  app.Get("/hidden", [](http::Ctx& c) { return c.Send("HIDDEN ANSWERED"); });

  const std::string cl = "Content-Length: " + std::to_string(kHidden.size()) + "\r\n";
  const std::string chunked_then_hidden = "0\r\n\r\n" + kHidden;
  const std::string cl_chunked = "Content-Length: " + std::to_string(chunked_then_hidden.size()) + "\r\n";
  struct Case {
    std::string name, input;
    std::vector<int> statuses;
    bool closes;  // the last answer says "Connection: close"
  };
  const Case cases[] = {
      // Transfer-Encoding that does not end in chunked, before or after Content-Length.
      {"chunked, identity then length",
       Post("Transfer-Encoding: chunked, identity\r\n" + cl, kHidden),
       {400},
       true},
      {"identity then length", Post("Transfer-Encoding: identity\r\n" + cl, kHidden), {400}, true},
      {"gzip then length", Post("Transfer-Encoding: gzip\r\n" + cl, kHidden), {400}, true},
      {"xchunked then length", Post("Transfer-Encoding: xchunked\r\n" + cl, kHidden), {400}, true},
      {"length then identity", Post(cl + "Transfer-Encoding: identity\r\n", kHidden), {400}, true},
      {"chunked twice",
       Post("Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n"),
       {400},
       true},
      {"unknown coding before chunked",
       Post("Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n"),
       {501},
       true},
      {"chunked in HTTP/1.0",
       "POST /echo HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + kHidden,
       {400},
       true},
      // Both framings: Transfer-Encoding alone decides, then the connection closes.
      {"chunked then length",
       Post("Transfer-Encoding: chunked\r\n" + cl_chunked, chunked_then_hidden),
       {200},
       true},
      {"length then chunked",
       Post(cl_chunked + "Transfer-Encoding: chunked\r\n", chunked_then_hidden),
       {200},
       true},
      // Content-Length: differing values refused, identical ones accepted.
      {"two lengths", Post("Content-Length: 0\r\n" + cl, kHidden), {400}, true},
      {"length list",
       Post("Content-Length: 0, " + std::to_string(kHidden.size()) + "\r\n", kHidden),
       {400},
       true},
      {"same length twice", Post(cl + cl, kHidden) + "GET / HTTP/1.1\r\nHost: t\r\n\r\n", {200, 200}, false},
      {"same length as a list",
       Post("Content-Length: 3, 3\r\n", "abc") + "GET / HTTP/1.1\r\nHost: t\r\n\r\n",
       {200, 200},
       false},
      // Line folding and bare LF in the header block.
      {"obs-fold", "GET / HTTP/1.1\r\nHost: t\r\nX-A: a\r\n b\r\n\r\n", {400}, true},
      {"folded length", Post("X-A: a\r\n " + cl, kHidden), {400}, true},
      {"bare LF", "GET / HTTP/1.1\nHost: t\n\n" + kHidden, {400}, true},
      {"one bare LF", "GET / HTTP/1.1\r\nHost: t\nX-A: a\r\n\r\n" + kHidden, {400}, true},
      // Host: exactly one in HTTP/1.1, at most one in HTTP/1.0.
      {"no host", "GET / HTTP/1.1\r\n\r\n", {400}, true},
      {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", {400}, true},
      {"HTTP/1.0 without host", "GET / HTTP/1.0\r\n\r\n", {200}, true},
      // Sound requests on one connection go on being answered.
      {"pipelined",
       Post(cl, std::string(kHidden.size(), 'x')) + "GET / HTTP/1.1\r\nHost: t\r\n\r\n",
       {200, 200},
       false},
  };
  for (const Case& c : cases) {
    const std::string out = app.ServeBytes(c.input);
    HttpResponse last;
    EXPECT_EQ(Statuses(out, last), c.statuses) << c.name << "\n" << out;
    EXPECT_EQ(out.find("HIDDEN"), std::string::npos) << c.name;
    EXPECT_EQ(last.Header("Connection") == "close", c.closes) << c.name;
  }
}

// A Host value must be one host, with an optional port (RFC 9112, 3.2);
// anything else is refused and the connection closed.
TEST(FramingTest, AHostThatIsNoHostIsRefused) {
  http::App app(Served::Quiet());
  app.Get("/", [](http::Ctx& c) { return c.Send("root"); });
  const struct {
    std::string host;  // the line's value
    int status;
  } cases[] = {
      {"example.com", 200},
      {"example.com:8080", 200},
      {"  example.com  ", 200},  // the blanks around are no part of the value
      {"127.0.0.1:80", 200},
      {"[::1]", 200},
      {"[2001:db8::1]:8443", 200},
      {"[v1.fe80::a+en1]", 200},
      {"xn--e1afmkfd.xn--p1ai", 200},
      {"a%2Db", 200},
      {"example.com:", 200},
      {"", 200},  // no authority in the target: an empty Host
      {"a b", 400},
      {"a\tb", 400},
      {std::string("a\x01b"), 400},
      {std::string("a\x7f"), 400},
      {std::string("a\0b", 3), 400},
      {"a, b", 400},
      {"a,b", 400},
      {"a/b", 400},
      {"user@a", 400},
      {"a?b", 400},
      {"a#b", 400},
      {"пример.рф", 400},
      {"a:8x", 400},
      {"a:123456", 400},
      {"a:1:2", 400},
      {"[::1", 400},
      {"[zz]", 400},
      {"[::1]x", 400},
      {"[]", 400},
      {"a%4", 400},
      {"a%zz", 400},
  };
  for (const auto& c : cases) {
    const std::string out = app.ServeBytes("GET / HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n");
    HttpResponse last;
    EXPECT_EQ(Statuses(out, last), std::vector<int>{c.status}) << '"' << c.host << "\"\n" << out;
    EXPECT_EQ(last.Header("Connection") == "close", c.status == 400) << '"' << c.host << '"';
  }
}

TEST(FramingTest, TransferEncodingFramesTheBody) {
  http::App app(Served::Quiet());
  app.Post("/echo", [](http::Ctx& c) { return c.Send("echo:" + std::string(c.Body())); });
  const std::string out =
      app.ServeBytes(Post("Content-Length: 3\r\nTransfer-Encoding: chunked\r\n", "5\r\nhello\r\n0\r\n\r\n"));
  EXPECT_EQ(ParseResponse(out).body, "echo:hello");
}

}  // namespace
