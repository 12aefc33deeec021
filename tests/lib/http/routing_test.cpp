// Routing over a real listening server: order, hand-on, case and trailing
// slashes, parameters, 404 / 405 with "Allow", HEAD.

#include <gtest/gtest.h>

#include <string>

#include "lib/http/app.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"

namespace {

using http_test::Served;
using testsupport::Exchange;
using testsupport::HttpResponse;

// The text is captured by copy, so the handler stays valid after the argument is gone.
http::Handler Says(std::string text) {
  return [text](http::Ctx& c) { return c.Send(text); };
}

// The answer names the handler and what it saw of the parameters.
http::Handler Echo(std::string name, std::string param = {}) {
  // With no parameter named, the answer is the name alone; otherwise Echo("item", "id") answers
  // /item/7 with "item id=7". The value is printed as the router gives it, which lets the tests
  // see its case, sign and escapes.
  return [name, param](http::Ctx& c) {
    std::string out = name;
    if (!param.empty()) out += " " + param + "=" + std::string(c.Params(param));
    return c.Send(out);
  };
}

// Every test gets its own server with the same table of routes, filled in before it starts. The
// tests depend on the order of that table, so a new route belongs where it does not answer
// requests meant for a later one.
class RoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http::App& app = served_.app();
    app.Get("/", Echo("main"));
    app.Get("/tag/:tag", Echo("tag", "tag"));
    app.Get("/article/:article", Echo("article", "article"));
    app.Post("/form", Echo("form"));
    app.All("/any", Echo("any"));
    app.Get("/item/:id<int>", Echo("item", "id"));
    // Two registrations share this path: the first only adds a header and hands on, the second
    // answers.
    app.Get("/chain", [](http::Ctx& c) {
      c.SetHeader("X-First", "1");
      return c.Next();
    });
    app.Get("/chain", Echo("second"));
    app.Get("/handon", [](http::Ctx& c) { return c.Next(); });  // nothing after it
    // The group's handler is registered ahead of its routes and runs for any path that begins with
    // the prefix, whether or not a route below matches.
    http::Router admin = app.Group("/admin", [](http::Ctx& c) {
      c.SetHeader("X-Group", "admin");
      return c.Next();
    });
    admin.Get("/", Echo("admin-root"));
    admin.Get("/tag/edit/:id<int>", Echo("admin-edit", "id"));
    // Registered last, so it runs only for requests that nothing above has answered; it hands on
    // in turn, and the request ends as an error.
    app.Use("/", [](http::Ctx& c) {
      c.SetHeader("X-Last", "yes");
      return c.Next();
    });
    served_.Start();
  }

  // Sends whatever method it is given, not only GET.
  HttpResponse Get(const std::string& method, const std::string& target) {
    return Exchange(served_.port(), method + " " + target + " HTTP/1.1\r\nHost: t\r\n\r\n", method == "HEAD");
  }

  Served served_;
};

// Fixed text matches in any case, while a parameter keeps the case and the percent escapes it was
// sent with. Trailing slashes are dropped, which leaves "/tag/" without a value for its parameter.
// An <int> takes an optional sign and must fit 64 signed bits: 9223372036854775807 matches and one
// more is a 404. Of an absolute target only the path counts.
TEST_F(RoutingTest, MatchesAsTheRulesSay) {
  struct Case {
    std::string method, target;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"GET", "/", 200, "main"},
      {"GET", "/?x=1", 200, "main"},
      {"GET", "/TAG/Go", 200, "tag tag=Go"},
      {"GET", "/tag/go/", 200, "tag tag=go"},
      {"GET", "/tag/go//", 200, "tag tag=go"},
      {"GET", "/article/%D1%82", 200, "article article=%D1%82"},
      {"GET", "/tag", 404, "Cannot GET /tag"},
      {"GET", "/tag/", 404, "Cannot GET /tag/"},
      {"GET", "/tag/a/b", 404, "Cannot GET /tag/a/b"},
      {"GET", "/Nothing/Here", 404, "Cannot GET /Nothing/Here"},
      {"GET", "/item/7", 200, "item id=7"},
      {"GET", "/item/+7", 200, "item id=+7"},
      {"GET", "/item/-3", 200, "item id=-3"},
      {"GET", "/item/9223372036854775807", 200, "item id=9223372036854775807"},
      {"GET", "/item/9223372036854775808", 404, "Cannot GET /item/9223372036854775808"},
      {"GET", "/item/abc", 404, "Cannot GET /item/abc"},
      {"GET", "/item/+-3", 404, "Cannot GET /item/+-3"},
      {"GET", "/item/7x", 404, "Cannot GET /item/7x"},
      {"POST", "/form", 200, "form"},
      {"GET", "/any", 200, "any"},
      {"DELETE", "/any", 200, "any"},
      {"PATCH", "/any/", 200, "any"},
      {"GET", "/chain", 200, "second"},
      {"GET", "/handon", 404, "Cannot GET /handon"},
      {"GET", "/admin", 200, "admin-root"},
      {"GET", "/ADMIN/", 200, "admin-root"},
      {"GET", "/admin/tag/edit/+7", 200, "admin-edit id=+7"},
      {"GET", "/admin/tag/edit/abc", 404, "Cannot GET /admin/tag/edit/abc"},
      {"GET", "http://example.com/tag/x?y", 200, "tag tag=x"},
  };
  for (const Case& c : cases) {
    HttpResponse r = Get(c.method, c.target);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.target;
  }
}

// A header set by a handler that handed on stays on the final answer, even a 404, so the two
// headers show which handlers ran. For "/admin/tag/edit/7" the group's handler ran and then the
// route answered, so the last middleware did not.
TEST_F(RoutingTest, PrefixRegistrationsSeeOnlyWhatIsHandedOn) {
  struct Case {
    std::string method, target;
    bool group, last;
  };
  const Case cases[] = {
      {"GET", "/", false, false},             // a route answers: nothing later runs
      {"GET", "/nothing", false, true},       // only the final middleware
      {"GET", "/administrator", true, true},  // prefix as plain text
      {"GET", "/admin/tag/edit/7", true, false},
  };
  for (const Case& c : cases) {
    HttpResponse r = Get(c.method, c.target);
    EXPECT_EQ(r.Header("X-Group").has_value(), c.group) << c.target;
    EXPECT_EQ(r.Header("X-Last").has_value(), c.last) << c.target;
  }
  EXPECT_EQ(Get("GET", "/chain").Header("X-First"), "1");
}

// A 405 needs a route for the same path under another method, found by the same case and slash
// rules. Middleware does not count as one: the final Use() matches "/nothing" too, and that stays
// a 404.
TEST_F(RoutingTest, MethodNotAllowedListsTheOtherMethods) {
  struct Case {
    std::string method, target;
    int status;
    // Empty means the header must be absent, which is not the same as present with no value.
    std::optional<std::string> allow;
    std::string body;
  };
  const Case cases[] = {
      {"POST", "/", 405, "GET, HEAD", "Method Not Allowed"},
      {"PUT", "/TAG/x/", 405, "GET, HEAD", "Method Not Allowed"},
      {"GET", "/form", 405, "POST", "Method Not Allowed"},
      {"POST", "/admin/tag/edit/3", 405, "GET, HEAD", "Method Not Allowed"},
      // No route for the path under any method: not found.
      {"POST", "/nothing", 404, std::nullopt, "Cannot POST /nothing"},
      // A route matched and handed on: not found, never 405.
      {"GET", "/handon", 404, std::nullopt, "Cannot GET /handon"},
  };
  for (const Case& c : cases) {
    HttpResponse r = Get(c.method, c.target);
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(r.Header("Allow"), c.allow) << c.method << " " << c.target;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.target;
  }
}

// Both requests go out at once on one connection, so body bytes sent after the HEAD answer would
// stand in front of the GET answer and spoil it. The length is that of "tag tag=Go", 10 bytes,
// though none of them are sent.
TEST_F(RoutingTest, HeadCarriesTheHeadersAndLengthOfGetWithoutBody) {
  testsupport::HttpConnection client(served_.port());
  client.Send("HEAD /tag/Go HTTP/1.1\r\nHost: t\r\n\r\nGET /tag/Go HTTP/1.1\r\nHost: t\r\n\r\n");
  auto head = client.Read(true);
  auto get = client.Read();
  ASSERT_TRUE(head && get);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->Header("Content-Length"), "10");
  EXPECT_EQ(head->body, "");
  EXPECT_EQ(get->body, "tag tag=Go");
  // Nothing of the GET body leaked after the HEAD answer: the second answer parsed cleanly.
  EXPECT_EQ(get->status, 200);
}

// Compares the whole answer, so an added, missing or reordered header fails here; only the date is
// masked.
TEST_F(RoutingTest, ExactBytesOfAPlainAnswer) {
  HttpResponse r = Get("GET", "/");
  EXPECT_EQ(r.RawWithoutDate(),
            "HTTP/1.1 200 OK\r\nDate: <date>\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 4\r\n\r\nmain");
}

// Listen() would block if it succeeded, so each address must be one that fails: a space before the
// port, no colon, and a port above 65535.
TEST(ListenTest, FailuresAreReturned) {
  http::App app(Served::Quiet());
  EXPECT_FALSE(app.Listen(": 8080").has_value());
  EXPECT_FALSE(app.Listen("8080").has_value());
  EXPECT_FALSE(app.Listen("127.0.0.1:70000").has_value());

  // The first server holds its port until the end of the test, so the second must be refused it.
  Served first;
  first.Start();
  http::App second(Served::Quiet());
  auto r = second.Listen("127.0.0.1:" + std::to_string(first.port()));
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Text().find("in use"), std::string::npos) << r.error().Text();
}

TEST(ListenTest, ListenBlocksUntilShutdown) {
  http::App app(Served::Quiet());
  app.Get("/", Says("hi"));
  // Port 0 lets the system pick a free one, and Start() returns the number while the app serves in
  // the background.
  auto port = app.Start(":0");
  ASSERT_TRUE(port.has_value());
  // Wait() blocks, so it gets its own thread. Shutdown() must make it return without an error; if
  // it did not return, the join below would hang.
  std::thread waiter([&] { EXPECT_TRUE(app.Wait().has_value()); });
  EXPECT_EQ(Exchange(*port, "GET / HTTP/1.1\r\nHost: t\r\n\r\n").body, "hi");
  app.Shutdown();
  waiter.join();
}

}  // namespace
