// Cross-origin, the containment of thrown failures and basic authentication
// over a real server.

#include <gtest/gtest.h>

#include <any>
#include <stdexcept>
#include <string>

#include "lib/base64/base64.h"
#include "lib/http/app.h"
#include "lib/http/basic_auth.h"
#include "lib/http/cors.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"

namespace {

using http_test::Served;
using testsupport::Exchange;
using testsupport::HttpResponse;

// The registration order of a small site: a page, a protected group, then
// cross-origin after everything.
class MiddlewareTest : public ::testing::Test {
 protected:
  // Settings() runs while served_ is still being built, so it may use nothing of served_; the
  // error handler it makes only keeps the this pointer for later requests.
  MiddlewareTest() : served_(Settings()) {}

  http::Settings Settings() {
    http::Settings s = Served::Quiet();
    // It leaves the status alone, so an answer made here goes out as 200 with the error's code in
    // the body, as in "error 404 Cannot GET /nothing". That tells it apart from an answer whose
    // status was set elsewhere, such as the 401 of the protected group.
    s.error_handler = [this](http::Ctx& c, const error::Error& e) -> error::Expected<void> {
      ++error_calls_;
      return c.Send("error " + std::to_string(http::ErrorStatus(e)) + " " + e.Text());
    };
    return s;
  }

  // The order of these registrations is what the tests check: a request walks them from the top
  // until one answers. "/" and "/page-throws" come before the cross-origin middleware and never
  // reach it, while the two late routes are reached through it. Start() comes last because
  // registering has to be done before listening.
  void SetUp() override {
    http::App& app = served_.app();
    app.Get("/", [](http::Ctx& c) { return c.Send("main"); });
    app.Get("/page-throws",
            [](http::Ctx&) -> error::Expected<void> { throw std::runtime_error("page boom"); });
    // The second user's password holds colons itself, so "colon:pa:ss:word" only passes when the
    // credentials are split at the first colon.
    http::Router admin = app.Group("/admin", http::BasicAuth({{"admin", "s3cret"}, {"colon", "pa:ss:word"}}));
    admin.Get("/", [](http::Ctx& c) {
      // Both locals are read without a null check: this handler runs only after the group's
      // authentication has let the request through and stored them as std::string. A missing local
      // would be a null dereference here, and another stored type would make any_cast throw.
      const std::any* user = c.Locals(http::kUserLocal);
      const std::any* password = c.Locals(http::kPasswordLocal);
      return c.Send("admin " + std::any_cast<std::string>(*user) + " " +
                    std::any_cast<std::string>(*password));
    });
    app.Use(http::Cors());
    app.Get("/late-throw",
            [](http::Ctx&) -> error::Expected<void> { throw std::runtime_error("late boom"); });
    app.Get("/late-error",
            [](http::Ctx&) -> error::Expected<void> { throw http::NewError(409, "late clash"); });
    served_.Start();
  }

  // Each header in `headers` must bring its own CRLF, since only the blank line that ends the
  // request is added here. The last argument says whether the answer is one to HEAD, which has no
  // body to read.
  HttpResponse Send(const std::string& method, const std::string& target, const std::string& headers = "") {
    return Exchange(served_.port(), method + " " + target + " HTTP/1.1\r\nHost: t\r\n" + headers + "\r\n",
                    method == "HEAD");
  }

  // Atomic because the handler counts on the server's threads while the test reads it on its own.
  // Declared before served_, so it is destroyed after it: the server has shut down by the time the
  // counter goes.
  std::atomic<int> error_calls_{0};
  Served served_;
};

// "/" is answered before the middleware is reached. The other two requests pass through it and
// then fail, and the headers it set must survive into the answer the error handler writes.
TEST_F(MiddlewareTest, CrossOriginHeadersOnlyOnWhatNoRouteAnswers) {
  HttpResponse page = Send("GET", "/");
  EXPECT_FALSE(page.Header("Access-Control-Allow-Origin").has_value());

  HttpResponse missing = Send("GET", "/nothing", "Origin: http://x.example\r\n");
  EXPECT_EQ(missing.body, "error 404 Cannot GET /nothing");
  EXPECT_EQ(missing.Header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(missing.Header("Vary"), "Origin");

  // No Origin is sent here and the allow header still comes. "Allow" names HEAD too, because a Get
  // registration also answers HEAD.
  HttpResponse not_allowed = Send("POST", "/");
  EXPECT_EQ(not_allowed.body, "error 405 Method Not Allowed");
  EXPECT_EQ(not_allowed.Header("Allow"), "GET, HEAD");
  EXPECT_EQ(not_allowed.Header("Access-Control-Allow-Origin"), "*");
}

// Neither request sends Origin or Access-Control-Request-Method, and the first path has no route
// at all, yet both get the 204. The requested header names come back as they were sent.
TEST_F(MiddlewareTest, EveryOptionsRequestIsAPreflight) {
  HttpResponse r = Send("OPTIONS", "/article/x", "Access-Control-Request-Headers: X-Token, Content-Type\r\n");
  EXPECT_EQ(r.RawWithoutDate(),
            "HTTP/1.1 204 No Content\r\nDate: <date>\r\n"
            "Vary: Origin, Access-Control-Request-Method, Access-Control-Request-Headers\r\n"
            "Access-Control-Allow-Origin: *\r\n"
            "Access-Control-Allow-Methods: GET,POST,HEAD,PUT,DELETE,PATCH\r\n"
            "Access-Control-Allow-Headers: X-Token, Content-Type\r\n\r\n");

  // "/" has a route for GET only, but the middleware answers before a 405 could be made; with no
  // headers requested, none are listed.
  HttpResponse bare = Send("OPTIONS", "/");
  EXPECT_EQ(bare.status, 204);
  EXPECT_FALSE(bare.Header("Access-Control-Allow-Headers").has_value());
  EXPECT_FALSE(bare.Header("Access-Control-Max-Age").has_value());
  EXPECT_EQ(error_calls_.load(), 0);
}

// The status is 200 throughout because the error handler sets none; the code to look at is in the
// body. A plain exception counts as 500 with its what() text, wherever its route stands relative
// to the middleware.
TEST_F(MiddlewareTest, ThrownFailuresBecomeErrors) {
  struct Case {
    std::string target, body;
  };
  const Case cases[] = {
      {"/late-throw", "error 500 late boom"},   // behind the middleware
      {"/late-error", "error 409 late clash"},  // a thrown error keeps its code
      {"/page-throws", "error 500 page boom"},  // before the middleware
  };
  for (const Case& c : cases) {
    HttpResponse r = Send("GET", c.target);
    EXPECT_EQ(r.status, 200) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
  }
  EXPECT_EQ(Send("GET", "/").body, "main");  // still serving
}

TEST_F(MiddlewareTest, BasicAuthentication) {
  // Gives a whole header line with its CRLF, as Send() expects. The scheme is a parameter so that
  // the same credentials can be tried under several spellings.
  auto basic = [](std::string_view scheme, std::string_view credentials) {
    return "Authorization: " + std::string(scheme) + " " + base64::Encode(credentials) + "\r\n";
  };
  struct Case {
    std::string name, target, headers;
    int status;
    std::string body;
  };
  // The 401 rows expect the bare "Unauthorized", without the "error 401" prefix the error handler
  // would have put there: a rejection is answered by the authentication itself.
  const Case cases[] = {
      {"good", "/admin", basic("Basic", "admin:s3cret"), 200, "admin admin s3cret"},
      {"scheme upper", "/ADMIN/", basic("BASIC", "admin:s3cret"), 200, "admin admin s3cret"},
      {"scheme lower", "/admin", basic("basic", "admin:s3cret"), 200, "admin admin s3cret"},
      {"colons in password", "/admin", basic("Basic", "colon:pa:ss:word"), 200, "admin colon pa:ss:word"},
      {"no header", "/admin", "", 401, "Unauthorized"},
      {"bearer", "/admin", basic("Bearer", "admin:s3cret"), 401, "Unauthorized"},
      {"scheme only", "/admin", "Authorization: Basic\r\n", 401, "Unauthorized"},
      {"bad base64", "/admin", "Authorization: Basic YWRtaW46c3Nj!!!=\r\n", 401, "Unauthorized"},
      {"unpadded base64", "/admin", "Authorization: Basic YWRtaW46czNjcmV0MQ\r\n", 401, "Unauthorized"},
      {"no colon", "/admin", basic("Basic", "admins3cret"), 401, "Unauthorized"},
      {"unknown user", "/admin", basic("Basic", "root:s3cret"), 401, "Unauthorized"},
      {"user case differs", "/admin", basic("Basic", "Admin:s3cret"), 401, "Unauthorized"},
      {"password one longer", "/admin", basic("Basic", "admin:s3cret1"), 401, "Unauthorized"},
      {"password shorter", "/admin", basic("Basic", "admin:s3cre"), 401, "Unauthorized"},
      {"password same length", "/admin", basic("Basic", "admin:s3creT"), 401, "Unauthorized"},
      {"empty password", "/admin", basic("Basic", "admin:"), 401, "Unauthorized"},
      {"prefix as text", "/administrator", "", 401, "Unauthorized"},
      // Authorised but no admin route: on down the table to the not-found error.
      {"authorised, no route", "/admin/none", basic("Basic", "admin:s3cret"), 200,
       "error 404 Cannot GET /admin/none"},
  };
  for (const Case& c : cases) {
    HttpResponse r = Send("GET", c.target, c.headers);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
    if (c.status == 401) {
      EXPECT_EQ(r.Header("WWW-Authenticate"), "basic realm=Restricted") << c.name;
    }
  }
  HttpResponse rejected = Send("GET", "/admin");
  EXPECT_EQ(rejected.RawWithoutDate(),
            "HTTP/1.1 401 Unauthorized\r\nDate: <date>\r\nContent-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 12\r\nWWW-Authenticate: basic realm=Restricted\r\n\r\nUnauthorized");
  // Had rejections gone through the error handler, each 401 row and the request just above would
  // have been counted as well.
  EXPECT_EQ(error_calls_.load(), 1);  // only the authorised not-found above
}

}  // namespace
