// The client's address: the socket's peer, or what trusted proxies forward.

#include <gtest/gtest.h>

#include <string>

#include "lib/http/app.h"
#include "lib/http/client_address.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"

namespace {

// Items may be parted by commas, spaces or tabs, and a list without items is valid. A range needs
// a plain number after the slash that fits the address family: /33 is refused for IPv4 and /129
// for IPv6. Host names and other separators are refused.
TEST(TrustedProxies, ParsesAddressesAndRangesAndRefusesTheRest) {
  const struct {
    const char* list;
    bool ok;
  } cases[] = {
      {"", true},
      {" , ", true},
      {"10.0.0.1", true},
      {"10.0.0.1,10.0.0.2 192.168.0.0/16\t::1, fd00::/8", true},
      {"10.0.0.0/0", true},
      {"10.0.0.1/33", false},
      {"10.0.0.1/", false},
      {"10.0.0.1/8x", false},
      {"::1/129", false},
      {"10.0.0", false},
      {"10.0.0.256", false},
      {"proxy.local", false},
      {"10.0.0.1;10.0.0.2", false},
  };
  for (const auto& c : cases) {
    auto parsed = http::TrustedProxies::Parse(c.list);
    EXPECT_EQ(parsed.has_value(), c.ok) << c.list;
    // Asks `parsed` again because a bad list that was wrongly accepted has no error to read; the
    // check above has reported it by then.
    if (!c.ok && !parsed) {
      EXPECT_NE(parsed.error().Text().find("TRUSTED_PROXIES"), std::string::npos);
    }
  }
}

TEST(TrustedProxies, BelievesForwardedForOnlyFromTrustedPeers) {
  auto proxies = http::TrustedProxies::Parse("10.0.0.1, 192.168.0.0/16, fd00::/8");
  ASSERT_TRUE(proxies);
  const struct {
    const char* name;
    const char* peer;
    const char* forwarded;
    const char* client;
  } cases[] = {
      {"untrusted peer: header ignored", "203.0.113.9", "198.51.100.1", "203.0.113.9"},
      {"trusted peer, one entry", "10.0.0.1", "198.51.100.1", "198.51.100.1"},
      {"right-most untrusted wins", "10.0.0.1", "1.1.1.1, 198.51.100.1", "198.51.100.1"},
      {"trusted hops skipped", "10.0.0.1", "6.6.6.6, 198.51.100.1, 192.168.4.4, 10.0.0.1", "198.51.100.1"},
      {"no header", "10.0.0.1", "", "10.0.0.1"},
      {"every entry trusted", "10.0.0.1", "192.168.1.1", "10.0.0.1"},
      {"garbage from the proxy", "10.0.0.1", "1.1.1.1, not-an-ip", "10.0.0.1"},
      {"blanks and empty items", "10.0.0.1", " 198.51.100.1 ,, ", "198.51.100.1"},
      {"range member peer", "192.168.7.7", "198.51.100.1", "198.51.100.1"},
      {"IPv6 peer in range", "fd00::5", "2001:db8::1", "2001:db8::1"},
      {"mapped IPv4 peer", "::ffff:10.0.0.1", "198.51.100.1", "198.51.100.1"},
      {"unknown peer", "", "198.51.100.1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(proxies->ClientOf(c.peer, c.forwarded), c.client) << c.name;

  auto none = http::TrustedProxies::Parse("");
  ASSERT_TRUE(none);
  // With no proxy trusted, the header has no effect for any peer.
  EXPECT_EQ(none->ClientOf("10.0.0.1", "198.51.100.1"), "10.0.0.1");
}

// Over a real socket: the peer is the loopback address, and every
// "X-Forwarded-For" line counts, so a client's own line cannot hide the
// proxy's.
TEST(ClientAddress, ComesFromTheSocketAndTrustedForwardedLines) {
  auto loopback = http::TrustedProxies::Parse("127.0.0.1");
  auto elsewhere = http::TrustedProxies::Parse("10.0.0.1");
  ASSERT_TRUE(loopback && elsewhere);
  // Declared after the two lists, so it shuts down before they go; the handlers refer to them.
  http_test::Served served;
  served.app().Get("/peer", [](http::Ctx& c) { return c.Send(std::string(c.RemoteAddress())); });
  served.app().Get("/trusting",
                   [&](http::Ctx& c) { return c.Send(http::ResolveClientAddress(c, *loopback)); });
  served.app().Get("/distrusting",
                   [&](http::Ctx& c) { return c.Send(http::ResolveClientAddress(c, *elsewhere)); });
  served.Start();
  // Each line in `headers` brings its own "\r\n"; the one added at the end closes the head.
  auto get = [&](const std::string& target, const std::string& headers) {
    return testsupport::Exchange(served.port(),
                                 "GET " + target + " HTTP/1.1\r\nHost: t\r\n" + headers + "\r\n")
        .body;
  };
  // Both lines count as one list in the order sent, so the right-most entry is the second line's
  // 203.0.113.7.
  const std::string forwarded = "X-Forwarded-For: 198.51.100.1\r\nX-Forwarded-For: 203.0.113.7\r\n";
  EXPECT_EQ(get("/peer", forwarded), "127.0.0.1");
  EXPECT_EQ(get("/trusting", forwarded), "203.0.113.7");
  EXPECT_EQ(get("/trusting", ""), "127.0.0.1");
  EXPECT_EQ(get("/distrusting", forwarded), "127.0.0.1");

  // A request that came through no socket has no peer address.
  http::App memory(http_test::Served::Quiet());
  // The brackets leave a body to compare even when the address is empty.
  memory.Get("/peer", [](http::Ctx& c) { return c.Send("[" + std::string(c.RemoteAddress()) + "]"); });
  EXPECT_EQ(testsupport::ParseResponse(memory.ServeBytes("GET /peer HTTP/1.1\r\nHost: t\r\n\r\n")).body,
            "[]");
}

TEST(ClientAddress, PrefersTheAddressAMiddlewareResolved) {
  http::App app(http_test::Served::Quiet());
  // No socket is involved here, so the stored local is the only place the address can come from.
  // It is set before Next so that the route's handler finds it.
  app.Use([](http::Ctx& c) {
    c.SetLocal(std::string(http::kClientAddressLocal), std::string("198.51.100.1"));
    return c.Next();
  });
  app.Get("/", [](http::Ctx& c) { return c.Send(std::string(http::ClientAddress(c))); });
  EXPECT_EQ(testsupport::ParseResponse(app.ServeBytes("GET / HTTP/1.1\r\nHost: t\r\n\r\n")).body,
            "198.51.100.1");
}

}  // namespace
