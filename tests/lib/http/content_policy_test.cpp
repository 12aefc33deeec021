// Content-Security-Policy values: parsing the header's syntax, additions that
// only ever widen a policy, the scripts of a pasted snippet, and the headers
// of the application's settings on every kind of answer.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib/http/app.h"
#include "lib/http/content_policy.h"
#include "lib/http/date.h"

namespace {

namespace fs = std::filesystem;
using http::ContentPolicy;
using http::HashSource;

// The quotes belong to the source. Between them stand "sha256-" and the 32 digest bytes as 44
// characters of padded base64.
TEST(HashSource, IsTheBase64OfTheSha256Digest) {
  // The digest of "alert('Hello, world.');", as browsers report it for
  // that inline script.
  EXPECT_EQ(HashSource("alert('Hello, world.');"), "'sha256-qznLcsROx4GACP2dm0UCKCzCG+HiZ1guq6ZZDob/Tng='");
  // An empty script is hashed like any other, not refused.
  EXPECT_EQ(HashSource(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

// Parsing also normalises: names become lower case, runs of blanks become one space, empty
// directives vanish and the rest are joined by "; ". The refused cases matter because the text
// ends up in a header: a line break would start another header, and a comma would start a second
// policy.
TEST(ContentPolicy, ParsesTheHeadersSyntax) {
  const struct {
    std::string_view text;
    std::string_view policy;  // the parsed policy's Text(); empty with `error`
    std::string_view error = {};
  } cases[] = {
      {"", ""},
      {" ; ;", ""},
      {"default-src 'self'", "default-src 'self'"},
      {"  IMG-SRC  https:\tdata: ;frame-src https://maps.example  ",
       "img-src https: data:; frame-src https://maps.example"},
      {"upgrade-insecure-requests", "upgrade-insecure-requests"},
      // Named twice: both lists, as written; no source twice.
      {"img-src a.example; img-src b.example a.example", "img-src a.example b.example"},
      // As written: no fallback to default-src.
      {"default-src 'self'; object-src 'none'", "default-src 'self'; object-src 'none'"},
      {"img/src https:", "", "not a directive name"},
      {"img_src https:", "", "not a directive name"},
      {"img-src https:, script-src *", "", "not a source: \"https:,\""},
      {"img-src https://ä.example", "", "not a source"},
      {"img-src https:\r\nX-Injected: 1", "", "a character that no policy holds"},
      {"img-src \x01", "", "not a source"},
  };
  for (const auto& c : cases) {
    auto parsed = ContentPolicy::Parse(c.text);
    // ASSERT, not EXPECT, in both branches: the next line reads the value or the error, and only
    // one of them exists.
    if (c.error.empty()) {
      ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().Text();
      EXPECT_EQ(parsed->Text(), c.policy) << c.text;
    } else {
      ASSERT_FALSE(parsed) << c.text << " gave " << parsed->Text();
      // Searches for a fragment, since the message may say more than the table names.
      EXPECT_NE(parsed.error().Text().find(c.error), std::string::npos)
          << c.text << ": " << parsed.error().Text();
    }
  }
}

// A browser ignores default-src for a fetch directive that has a list of its own. Adding img-src
// with just the new source would therefore take away what default-src allowed, so a new directive
// starts from a copy of the list it falls back to: 'self' plus https: gives "'self' https:".
TEST(ContentPolicy, AdditionsOnlyWiden) {
  auto base = ContentPolicy::Parse(
      "default-src 'self'; script-src 'self' 'sha256-x'; object-src 'none'; frame-ancestors 'self'");
  ASSERT_TRUE(base);
  // A copy, so that the merge further down starts from the untouched base.
  ContentPolicy policy = *base;
  policy
      .Allow("script-src", "https://a.example 'self'")  // 'self' is there already
      .Allow("IMG-SRC", "https:")                       // new: from default-src
      .Allow("script-src-elem", "https://b.example")    // new: from script-src
      .Allow("object-src", "https://c.example")         // 'none' gives way
      .Allow("media-src", "'none'")                     // 'none' adds nothing to 'self'
      .Allow("base-uri", "'none'");                     // not a fetch directive: as given
  EXPECT_EQ(policy.Sources("script-src"), "'self' 'sha256-x' https://a.example");
  EXPECT_EQ(policy.Sources("img-src"), "'self' https:");
  EXPECT_EQ(policy.Sources("script-src-elem"), "'self' 'sha256-x' https://a.example https://b.example");
  // 'none' has a meaning only when it stands alone, so it goes as soon as a real source joins.
  EXPECT_EQ(policy.Sources("object-src"), "https://c.example");
  EXPECT_EQ(policy.Sources("media-src"), "'self'");
  // base-uri does not fall back to default-src, so it starts empty and 'none' remains its only
  // entry.
  EXPECT_EQ(policy.Sources("base-uri"), "'none'");
  EXPECT_EQ(policy.Sources("frame-ancestors"), "'self'");
  // Directives that were there keep their places, and new ones follow in the order they were
  // added.
  EXPECT_EQ(
      policy.Text(),
      "default-src 'self'; script-src 'self' 'sha256-x' https://a.example; object-src https://c.example; "
      "frame-ancestors 'self'; img-src 'self' https:; script-src-elem 'self' 'sha256-x' https://a.example "
      "https://b.example; "
      "media-src 'self'; base-uri 'none'");

  // An owner's additions, parsed as written, join the policy the same way.
  auto extra = ContentPolicy::Parse("img-src http:; connect-src https://api.example; frame-ancestors *");
  ASSERT_TRUE(extra);
  ContentPolicy merged = *base;
  merged.Merge(*extra);
  // Starts from default-src again: https: was allowed on `policy`, not on this copy.
  EXPECT_EQ(merged.Sources("img-src"), "'self' http:");
  EXPECT_EQ(merged.Sources("connect-src"), "'self' https://api.example");
  EXPECT_EQ(merged.Sources("frame-ancestors"), "'self' *");
  // Being copied from leaves default-src itself as it was.
  EXPECT_EQ(merged.Sources("default-src"), "'self'");
}

TEST(ContentPolicy, AllowsTheScriptsOfASnippet) {
  constexpr std::string_view kSnippet = R"html(<!-- analytics -->
<script async src="https://www.example-tags.com/tag.js?id=G-1"></script>
<SCRIPT>
  window.dataLayer = window.dataLayer || [];
  gtag('config', 'G-1');
</SCRIPT>
<script src='//cdn.example.net:8443/x.js' data-note="a > b"></script>
<script src="/js/local.js"></script>
<script src="javascript:alert(1)"></script>
<script type="application/ld+json">{"@type":"WebSite"}</script>
<scripted>not a script</scripted>
<noscript><img src="https://px.example/p.gif"></noscript>)html";
  ContentPolicy policy;
  policy.Allow("script-src", "'self'").AllowScriptsOf(kSnippet);
  // A script with a URL adds its origin without path or query; one that names no scheme adds host
  // and port alone. An inline script adds the hash of its exact text, line breaks included,
  // because a browser hashes the same characters. The JSON block is hashed as well. The local
  // path, the javascript: URL and the <scripted> element add nothing to the list, and the ">"
  // inside a quoted attribute does not end its tag.
  EXPECT_EQ(policy.Sources("script-src"),
            "'self' https://www.example-tags.com " +
                HashSource("\n  window.dataLayer = window.dataLayer || [];\n  gtag('config', 'G-1');\n") +
                " cdn.example.net:8443 " + HashSource(R"({"@type":"WebSite"})"));
  // An image is no script, even inside noscript, so its host may appear in no directive.
  EXPECT_EQ(policy.Text().find("px.example"), std::string::npos);

  ContentPolicy nothing;
  nothing.AllowScriptsOf("{{/* only a comment */}}\n<p>no script</p><script");
  // The cut-off tag at the end adds nothing, and no empty script-src is left behind; a directive
  // without sources would block every script.
  EXPECT_TRUE(nothing.Empty());
}

// The settings' headers go on every kind of answer once, and a handler's
// own header of the same name takes their place.
TEST(SettingsHeaders, GoOnEveryAnswerUnlessTheHandlerSetsItsOwn) {
  // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a literal.
  char dir_template[] = "/tmp/http-headers-XXXXXX";
  const fs::path web = mkdtemp(dir_template);
  std::ofstream(web / "a.css") << "body{}";
  constexpr std::time_t kModified = 1700000000;
  // A fixed modification time lets the If-Modified-Since request below name exactly that time and
  // get a 304.
  struct utimbuf times {
    kModified, kModified
  };
  ASSERT_EQ(::utime((web / "a.css").c_str(), &times), 0);

  http::Settings settings;
  settings.disable_startup_message = true;
  settings.headers = {{"X-Content-Type-Options", "nosniff"},
                      {"Content-Security-Policy", "default-src 'none'"}};
  http::App app(settings);
  app.Get("/page", [](http::Ctx& c) { return c.Send("page"); });
  // The kept handler answers through a KeptCtx, not a Ctx, so the settings' headers have to reach
  // this kind of answer too.
  app.Get("/kept", {.kept =
                        [](http::KeptCtx& c) {
                          c.SendShared(std::make_shared<const http::SharedBody>(std::string("kept")));
                          return http::Kept::kAnswered;
                        },
                    .build = [](http::Ctx& c) { return c.Send("built"); }});
  app.Get("/moved", [](http::Ctx& c) { return c.Redirect("/page"); });
  // Writes no answer of its own; the application turns the error into the 500.
  app.Get("/fails", [](http::Ctx&) -> error::Expected<void> { return error::Fail("broken"); });
  app.Get("/own", [](http::Ctx& c) {
    c.SetHeader("Content-Security-Policy", "default-src 'self'");
    return c.Send("own");
  });
  app.Static("/", web.string());

  const std::string since = "If-Modified-Since: " + http::FormatHttpDate(kModified) + "\r\n";
  // The cases cover answers from handlers, from static files and from the application itself, down
  // to a request refused for its missing Host. `policy` defaults to the settings' value, so only
  // /own has to name another.
  const struct {
    std::string request;
    int status;
    std::string_view policy = "default-src 'none'";
  } cases[] = {
      {"GET /page HTTP/1.1\r\nHost: t\r\n\r\n", 200},
      {"HEAD /page HTTP/1.1\r\nHost: t\r\n\r\n", 200},
      {"GET /kept HTTP/1.1\r\nHost: t\r\n\r\n", 200},
      {"GET /moved HTTP/1.1\r\nHost: t\r\n\r\n", 302},
      {"GET /fails HTTP/1.1\r\nHost: t\r\n\r\n", 500},
      {"GET /nothing HTTP/1.1\r\nHost: t\r\n\r\n", 404},
      {"POST /page HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n", 405},
      {"GET /a.css HTTP/1.1\r\nHost: t\r\n\r\n", 200},
      {"GET /a.css HTTP/1.1\r\nHost: t\r\n" + since + "\r\n", 304},
      {"GET /page HTTP/1.1\r\n\r\n", 400},  // unreadable: no Host
      {"GET /own HTTP/1.1\r\nHost: t\r\n\r\n", 200, "default-src 'self'"},
  };
  auto count = [](const std::string& raw, std::string_view line) {
    std::size_t n = 0;
    // The + 2 keeps the line break after the last header, so a pattern that ends in "\r\n" can
    // match there too.
    const std::string head = raw.substr(0, raw.find("\r\n\r\n") + 2);
    // Moves on by one character, not by the length of `line`: neighbouring headers share a "\r\n",
    // and jumping past it would miss a second copy right after the first.
    for (std::size_t at = head.find(line); at != std::string::npos; at = head.find(line, at + 1)) ++n;
    return n;
  };
  for (const auto& c : cases) {
    const std::string raw = app.ServeBytes(c.request);
    const std::string first = c.request.substr(0, c.request.find('\r'));
    // The status is the three characters after "HTTP/1.1 ".
    ASSERT_EQ(raw.substr(9, 3), std::to_string(c.status)) << first << "\n" << raw;
    EXPECT_EQ(count(raw, "\r\nX-Content-Type-Options: nosniff\r\n"), 1u) << first << "\n" << raw;
    // Counts policies of any value, and the next check counts the expected one. Both must be 1: if
    // the settings' policy were sent beside the handler's on /own, this count would be 2.
    EXPECT_EQ(count(raw, "\r\nContent-Security-Policy: "), 1u) << first << "\n" << raw;
    EXPECT_EQ(count(raw, "\r\nContent-Security-Policy: " + std::string(c.policy) + "\r\n"), 1u) << first;
  }
  fs::remove_all(web);
}

}  // namespace
