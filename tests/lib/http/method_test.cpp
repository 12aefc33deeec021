// Methods as values: the request reader's parse, Ctx::MethodKind, and
// registration by method sets.

#include <gtest/gtest.h>

#include <string>

#include "lib/http/app.h"
#include "lib/http/method.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"

namespace {

using http::Method;
using http_test::Served;
using testsupport::ParseResponse;

std::string Serve(http::App& app, std::string_view method, std::string_view target) {
  return app.ServeBytes(std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: t\r\n\r\n");
}

// Each method registered alone on its own path is reached by its name, and
// the handler sees the same method as text and as value.
TEST(Method, EachNameReachesItsOwnRegistration) {
  http::App app(Served::Quiet());
  for (Method m : http::kMethods) {
    app.Add(m, "/" + std::string(http::MethodName(m)), [m](http::Ctx& c) {
      c.SetHeader("X-Text", c.Method());
      c.SetHeader("X-Same", c.MethodKind() == m ? "yes" : "no");
      return c.Send("ok");
    });
  }
  const std::string names[] = {"GET",     "HEAD",    "POST",  "PUT",  "DELETE",
                               "CONNECT", "OPTIONS", "TRACE", "PATCH"};
  ASSERT_EQ(std::size(names), http::kMethods.size());
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(http::MethodName(http::kMethods[i]), names[i]);
    auto r = ParseResponse(Serve(app, names[i], "/" + names[i]), names[i] == "HEAD");
    EXPECT_EQ(r.status, 200) << names[i];
    EXPECT_EQ(r.Header("X-Text"), names[i]);
    EXPECT_EQ(r.Header("X-Same"), "yes") << names[i];
    // Another method on the same path finds nothing of its own there.
    const std::string& other = names[(i + 2) % std::size(names)];
    EXPECT_EQ(ParseResponse(Serve(app, other, "/" + names[i]), other == "HEAD").status, 405)
        << other << " /" << names[i];
  }
}

// A set answers exactly its methods; "Allow" lists them in the fixed order,
// whatever order the set was written in.
TEST(Method, SetRegistersEveryMemberOnce) {
  http::App app(Served::Quiet());
  app.Add({Method::kPatch, Method::kPost, Method::kDelete}, "/w", [](http::Ctx& c) { return c.Send("w"); });
  app.Add(Method::kTrace | Method::kGet, "/r", [](http::Ctx& c) { return c.Send("r"); });
  app.Add(http::MethodSet::All(), "/all", [](http::Ctx& c) { return c.Send("all"); });
  const struct {
    std::string method, target;
    int status;
    std::string allow;
  } cases[] = {
      {"PATCH", "/w", 200, ""},
      {"POST", "/w", 200, ""},
      {"DELETE", "/w", 200, ""},
      {"PUT", "/w", 405, "POST, DELETE, PATCH"},
      {"GET", "/r", 200, ""},
      {"TRACE", "/r", 200, ""},
      {"HEAD", "/r", 405, "GET, TRACE"},
      {"CONNECT", "/all", 200, ""},
      {"OPTIONS", "/all", 200, ""},
  };
  for (const auto& c : cases) {
    auto r = ParseResponse(Serve(app, c.method, c.target), c.method == "HEAD");
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(r.Header("Allow").value_or(""), c.allow) << c.method << " " << c.target;
  }
  static_assert(http::MethodSet{}.Empty());
  static_assert(http::MethodSet::All().Contains(Method::kPatch));
  static_assert((Method::kGet | Method::kHead) == http::MethodSet({Method::kHead, Method::kGet}));
}

// A request that could not be read has no method: the error handler sees
// none, and handing on from there reaches no route.
TEST(Method, UnreadRequestHasNone) {
  http::Settings settings = Served::Quiet();
  settings.error_handler = [](http::Ctx& c, const error::Error& err) -> error::Expected<void> {
    c.SetHeader("X-Seen",
                std::string(c.MethodKind() ? "kind " : "no kind ") + "[" + std::string(c.Method()) + "]");
    error::Expected<void> next = c.Next();
    c.SetHeader("X-Next", next ? "reached a route" : std::to_string(http::ErrorStatus(next.error())));
    c.Status(http::ErrorStatus(err));
    return c.Send("");
  };
  http::App app(std::move(settings));
  app.Add(http::MethodSet::All(), "/", [](http::Ctx& c) { return c.Send("route"); });
  auto r = ParseResponse(
      app.ServeBytes("GET / HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(5000, 'x') + "\r\n\r\n"));
  EXPECT_EQ(r.status, 431);
  EXPECT_EQ(r.Header("X-Seen"), "no kind []");
  EXPECT_EQ(r.Header("X-Next"), "404");
}

}  // namespace
