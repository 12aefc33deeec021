// Static files over a real server: mapping and normalisation, traversal
// attempts, index.html, content types, 304, Range, HEAD, hand-on; with
// options, gzip copies and Cache-Control by the link's version, and which
// part of the route answers; the file cache's gzip copies.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "lib/http/app.h"
#include "lib/http/date.h"
#include "lib/http/detail/file_cache.h"
#include "lib/http/static.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"
#include "tests/support/http/gunzip.h"

namespace {

namespace fs = std::filesystem;
using http_test::Served;
using testsupport::Exchange;
using testsupport::HttpConnection;
using testsupport::HttpResponse;

// Creates missing parent directories and replaces an existing file. The stream is a temporary, so
// the bytes are written out and the file closed by the end of the statement, before a caller sets
// the modification time.
void Write(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// A fixed whole second, so that Last-Modified can be compared as literal text and the conditional
// cases can step one second back or a minute on.
constexpr std::time_t kModified = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT

// Gives each test its own directory tree and running server. The handlers run in the order of
// registration: one that leaves a mark, the files at "/", the same files at "/assets", then one
// that reports what it was handed.
class StaticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array rather than a pointer to a literal, because mkdtemp replaces the X's in
    // place.
    char tmpl[] = "/tmp/http-static-XXXXXX";
    root_ = mkdtemp(tmpl);
    web_ = root_ / "web";
    // Lies beside the served directory, one level above its files, so a single ".." that got
    // through would reach it.
    Write(root_ / "secret.txt", "top secret");
    Write(web_ / "a.css", "body{}");
    Write(web_ / "Upper.TXT", "upper");
    Write(web_ / "sub" / "index.html", "<p>sub index</p>");
    Write(web_ / "sub" / "page.html", "<p>page</p>");
    // Has no extension, so its type can only come from its contents.
    Write(web_ / "noext", "<html><body>sniffed</body></html>");
    // The length is given because the bytes hold NULs, at which a plain literal would be cut:
    // eight bytes of signature and two NULs make 10.
    Write(web_ / "image", std::string("\x89PNG\r\n\x1A\n\0\0", 10));
    Write(web_ / "data.unknownext", std::string("\x01\x02\x03", 3));
    Write(web_ / "a b.txt", "blank");
    // The length is 2 MiB and 17 bytes, so it is no round number of blocks. The letters repeat
    // every 26 bytes, and no power of two is a multiple of 26, so a lost or doubled block of such
    // a size would shift them and show in the comparison.
    big_ = std::string(2 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>('a' + i % 26);
    Write(web_ / "big.txt", big_);
    fs::create_directories(web_ / "empty");
    // Has to follow the write, which sets the modification time itself. Only a.css gets the fixed
    // time, so the date checks in this fixture use that file.
    utimbuf times{kModified, kModified};
    utime((web_ / "a.css").c_str(), &times);

    http::App& app = served_.app();
    // Runs ahead of the static handlers and passes on with Next, so they meet a response that
    // already has a status, a type and a body.
    app.Use("/", [](http::Ctx& c) {
      // Leaves a mark the static handler must wipe before handing on, as a
      // plain or (asked by X-Stale) a shared body.
      c.Status(418).ContentType("text/html");
      if (c.Header("X-Stale") == "shared") {
        (void)c.SendShared(std::make_shared<const http::SharedBody>(std::string("stale shared body")));
      } else {
        (void)c.Send("stale body");
      }
      return c.Next();
    });
    app.Static("/", web_.string());
    // A request for /assets/a.css meets the "/" route first, which looks for an assets directory,
    // finds none and hands on to this one.
    app.Static("/assets", web_.string());
    // Reached only when both static routes have handed on, so a missing X-After-Static shows that
    // a file was served. The value joins status, body and type with bars: an untouched mark would
    // read "418|stale body|text/html" or similar, a reset response "200||".
    app.Use("/", [](http::Ctx& c) -> error::Expected<void> {
      c.SetHeader("X-After-Static", std::to_string(c.ResponseStatus()) + "|" + std::string(c.ResponseBody()) +
                                        "|" + std::string(c.ResponseHeader("Content-Type")));
      return c.Next();
    });
    served_.Start();
  }

  // Runs before the members are destroyed, so the server is still up while its files are removed.
  void TearDown() override { fs::remove_all(root_); }

  // Puts the target into the request line as it stands, so dots and escapes reach the server
  // unchanged. Each header in extra needs its own CRLF, because the blank line that ends the
  // headers is added straight after it. The last argument tells the client that an answer to HEAD
  // has no body, whatever its Content-Length says.
  HttpResponse Get(const std::string& target, const std::string& extra = "",
                   const std::string& method = "GET") {
    return Exchange(served_.port(), method + " " + target + " HTTP/1.1\r\nHost: t\r\n" + extra + "\r\n",
                    method == "HEAD");
  }

  fs::path root_, web_;
  std::string big_;
  Served served_;
};

TEST_F(StaticTest, ServesFilesByTheDecodedNormalisedPath) {
  struct Case {
    std::string target;
    int status;
    std::string body;
  };
  // The query plays no part in finding the file, and /sub gives the index directly, without a
  // redirect. A bad or cut-off escape is not taken literally, and %00 must not shorten the name to
  // a.css. The 404 text repeats the target as it was sent, still encoded.
  const Case cases[] = {
      {"/a.css", 200, "body{}"},
      {"/a%2ecss", 200, "body{}"},
      {"/a.css?v=3", 200, "body{}"},
      {"//a.css", 200, "body{}"},
      {"/./sub/../a.css", 200, "body{}"},
      {"/sub/%2e%2e/a.css", 200, "body{}"},
      {"/a%20b.txt", 200, "blank"},
      {"/sub", 200, "<p>sub index</p>"},
      {"/sub/", 200, "<p>sub index</p>"},
      {"/sub/page.html", 200, "<p>page</p>"},
      {"/Upper.TXT", 200, "upper"},
      {"/assets/a.css", 200, "body{}"},
      {"/ASSETS/sub/page.html", 200, "<p>page</p>"},
      // Names are case-sensitive even though routing is not.
      {"/A.CSS", 404, "Cannot GET /A.CSS"},
      {"/upper.txt", 404, "Cannot GET /upper.txt"},
      // A directory without index.html, or nothing at all: handed on.
      {"/empty", 404, "Cannot GET /empty"},
      {"/", 404, "Cannot GET /"},
      {"/missing.css", 404, "Cannot GET /missing.css"},
      {"/a%zz.css", 404, "Cannot GET /a%zz.css"},
      {"/a.css%00", 404, "Cannot GET /a.css%00"},
      {"/a.css%", 404, "Cannot GET /a.css%"},
  };
  for (const Case& c : cases) {
    HttpResponse r = Get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(r.body, c.body) << c.target;
  }
}

TEST_F(StaticTest, NothingOutsideTheDirectoryCanBeReached) {
  // Dots and slashes are encoded separately and together, in both letter cases, and tried from the
  // root, from a real subdirectory and through the second mount, since decoding before or after
  // normalising gives different paths.
  const std::string attempts[] = {
      "/../secret.txt",
      "/%2e%2e/secret.txt",
      "/..%2fsecret.txt",
      "/sub/../../secret.txt",
      "/%2E%2E%2Fsecret.txt",
      "/sub/..%2f..%2fsecret.txt",
      "/assets/../secret.txt",
      "/..",
      "/.%2e/secret.txt",
      "/sub/%2e%2e/%2e%2e/secret.txt",
      "/assets/..%2f..%2fweb/../secret.txt",
  };
  for (const std::string& target : attempts) {
    HttpResponse r = Get(target);
    // Looks for the file's contents, not its name: the 404 text repeats the target and so may well
    // contain "secret.txt".
    EXPECT_EQ(r.body.find("top secret"), std::string::npos) << target;
    EXPECT_EQ(r.status, 404) << target;
  }
}

TEST_F(StaticTest, ContentTypesLengthsAndDates) {
  struct Case {
    std::string target, type;
  };
  // The extension decides where it is known, in any letter case, as Upper.TXT shows. The files
  // without one are judged by their bytes, and three bytes that match nothing under an unknown
  // extension give the general binary type.
  const Case cases[] = {
      {"/a.css", "text/css; charset=utf-8"},
      {"/sub", "text/html; charset=utf-8"},
      {"/Upper.TXT", "text/plain; charset=utf-8"},
      {"/noext", "text/html; charset=utf-8"},
      {"/image", "image/png"},
      {"/data.unknownext", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(Get(c.target).Header("Content-Type"), c.type) << c.target;

  HttpResponse r = Get("/a.css");
  EXPECT_EQ(r.Header("Last-Modified"), "Tue, 14 Nov 2023 22:13:20 GMT");
  EXPECT_EQ(r.Header("Content-Length"), "6");
  // Without options the handler adds no caching or encoding headers. X-After-Static is in the list
  // to show that the chain ended at the file.
  for (const char* absent :
       {"Cache-Control", "ETag", "Accept-Ranges", "Content-Encoding", "X-After-Static"}) {
    EXPECT_FALSE(r.Header(absent).has_value()) << absent;
  }
}

TEST_F(StaticTest, ConditionalRangeAndHead) {
  using http::FormatHttpDate;
  struct Case {
    std::string name, method, extra;
    int status;
    std::string body;
  };
  // A date equal to the file's counts as not modified, while one second earlier brings the whole
  // file. A date that can't be read is treated as if it were absent, and a Range gets the full
  // body with 200 rather than 206.
  const Case cases[] = {
      {"later date", "GET", "If-Modified-Since: " + FormatHttpDate(kModified + 60) + "\r\n", 304, ""},
      {"same date", "GET", "If-Modified-Since: " + FormatHttpDate(kModified) + "\r\n", 304, ""},
      {"earlier date", "GET", "If-Modified-Since: " + FormatHttpDate(kModified - 1) + "\r\n", 200, "body{}"},
      {"unreadable date", "GET", "If-Modified-Since: yesterday\r\n", 200, "body{}"},
      {"range ignored", "GET", "Range: bytes=0-1\r\n", 200, "body{}"},
      {"head", "HEAD", "", 200, ""},
  };
  for (const Case& c : cases) {
    HttpResponse r = Get("/a.css", c.extra, c.method);
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.body, c.body) << c.name;
  }
  // HEAD reports the six bytes that GET would send, though its own body is empty.
  HttpResponse head = Get("/a.css", "", "HEAD");
  EXPECT_EQ(head.Header("Content-Length"), "6");
  EXPECT_EQ(head.Header("Content-Type"), "text/css; charset=utf-8");

  HttpResponse not_modified = Get("/a.css", "If-Modified-Since: " + FormatHttpDate(kModified) + "\r\n");
  // Compares the whole answer, so a stray Content-Length, Content-Type or Last-Modified on the 304
  // would fail here.
  EXPECT_EQ(not_modified.RawWithoutDate(), "HTTP/1.1 304 Not Modified\r\nDate: <date>\r\n\r\n");
}

TEST_F(StaticTest, HandsOnWithTheResponseReset) {
  // The first pass sends no X-Stale and so leaves a plain body behind, the second leaves a shared
  // one. Both kinds have to be cleared.
  for (const char* stale : {"", "X-Stale: shared\r\n"}) {
    SCOPED_TRACE(stale);
    HttpResponse r = Get("/missing.css", stale);
    // Status back to 200, with empty body and type: nothing of the 418 mark is left for the next
    // handler.
    EXPECT_EQ(r.Header("X-After-Static"), "200||");
    // The type belongs to the final 404 text. The mark's text/html would show here if it had
    // survived.
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
  }
}

TEST_F(StaticTest, OnlyGetAndHead) {
  // The file exists, so the 404 comes from the method alone: the static routes pass a POST on and
  // nothing after them answers it.
  HttpResponse r = Get("/a.css", "", "POST");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "Cannot POST /a.css");
}

TEST_F(StaticTest, LargeFilesAreStreamedWhole) {
  HttpConnection client(served_.port());
  // Three requests go out at once on one connection. If the big body were a byte too long or
  // short, or HEAD sent a body, the answers after it would be read from the wrong place.
  client.Send(
      "GET /big.txt HTTP/1.1\r\nHost: t\r\n\r\nHEAD /big.txt HTTP/1.1\r\nHost: t\r\n\r\nGET /a.css "
      "HTTP/1.1\r\nHost: t\r\n\r\n");
  auto big = client.Read();
  ASSERT_TRUE(big);
  EXPECT_EQ(big->Header("Content-Length"), std::to_string(big_.size()));
  // Compared inside EXPECT_TRUE so that a failure doesn't print two megabytes twice.
  EXPECT_TRUE(big->body == big_);
  auto head = client.Read(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->Header("Content-Length"), std::to_string(big_.size()));
  auto small = client.Read();
  ASSERT_TRUE(small);
  EXPECT_EQ(small->body, "body{}");
}

// A text that gzip makes much smaller.
std::string Repetitive(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Static files with the options a deployment sets, the route's two parts
// counted.
class TunedStaticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/http-tuned-XXXXXX";
    root_ = mkdtemp(tmpl);
    // Kept as a map so the tests can compare answers with what was written. The image repeats
    // itself and would shrink well, so only its type keeps it plain. For tiny.css, gzip's 18 bytes
    // of header and trailer already exceed its three bytes. huge.css has 3 * 409600 = 1228800
    // bytes.
    files_ = {
        {"site.css", Repetitive(".card { margin: 0 auto; padding: 12px; }\n", 200)},
        {"app.js", Repetitive("document.body.dataset.ready = 'yes';\n", 200)},
        {"logo.svg",
         "<svg xmlns=\"http://www.w3.org/2000/svg\">" + Repetitive("<rect width=\"4\"/>", 100) + "</svg>"},
        {"photo.png", "\x89PNG\r\n\x1A\n" + Repetitive("pixels", 200)},
        {"tiny.css", "a{}"},
        {"huge.css", Repetitive("b{}", 400 * 1024)},  // over the 1 MiB kept in memory
    };
    for (const auto& [name, contents] : files_) {
      Write(root_ / name, contents);
      // All files share one time, so a single expected Last-Modified fits every case.
      utimbuf times{kModified, kModified};
      utime((root_ / name).c_str(), &times);
    }

    // The mixed case of one type checks that types match in any letter case. Links with v=7 get
    // the long immutable lifetime, others the 300 seconds.
    http::Route files = http::StaticRoute("/", root_.string(),
                                          {.gzip_types = {"text/css", "TEXT/JavaScript", "image/svg+xml"},
                                           .immutable_version = "7",
                                           .max_age = std::chrono::seconds(300)});
    // Wraps both parts of the route in counters and passes their results through unchanged. Each
    // lambda holds its own copy of the part it calls, since the local route is gone once SetUp
    // returns.
    served_.app().Use("/", http::Route{.kept =
                                           [this, kept = files.kept](http::KeptCtx& c) {
                                             ++kept_;
                                             return kept(c);
                                           },
                                       .build =
                                           [this, build = files.build](http::Ctx& c) {
                                             ++builds_;
                                             return build(c);
                                           }});
    served_.Start();
  }
  void TearDown() override { fs::remove_all(root_); }

  HttpResponse Get(const std::string& target, const std::string& extra = "",
                   const std::string& method = "GET") {
    return Exchange(served_.port(), method + " " + target + " HTTP/1.1\r\nHost: t\r\n" + extra + "\r\n",
                    method == "HEAD");
  }
  // An empty value leaves the header out altogether instead of sending it empty.
  static std::string Encoding(const std::string& accept) {
    return accept.empty() ? "" : "Accept-Encoding: " + accept + "\r\n";
  }

  fs::path root_;
  std::map<std::string, std::string> files_;
  // Atomic because the server's threads count while the test's thread resets and reads.
  std::atomic<int> kept_{0}, builds_{0};
  // Declared last and so destroyed first: its handlers use the counters above through this.
  Served served_;
};

TEST_F(TunedStaticTest, EncodingVaryAndCacheControlByTypeAcceptEncodingAndVersion) {
  // 31536000 is 365 days in seconds.
  constexpr const char* kYear = "public, max-age=31536000, immutable";
  constexpr const char* kShort = "public, max-age=300";
  struct Case {
    std::string target, accept, file;
    bool gzip, vary;
    std::string cache_control;
  };
  // Vary goes with every file that could be sent compressed, even when this answer is plain,
  // because a cache must not give one client's form to another. The version must match as a whole
  // after decoding: %37 is 7, but 77 is not. x-gzip and * count as accepting gzip, while q=0
  // refuses it.
  const Case cases[] = {
      {"/site.css?v=7", "gzip, deflate, br", "site.css", true, true, kYear},
      {"/site.css?v=7", "", "site.css", false, true, kYear},
      {"/site.css?v=7", "gzip;q=0, identity", "site.css", false, true, kYear},
      {"/site.css?v=6", "gzip", "site.css", true, true, kShort},
      {"/site.css", "gzip", "site.css", true, true, kShort},
      {"/site.css?v=", "gzip", "site.css", true, true, kShort},
      {"/site.css?v=77", "gzip", "site.css", true, true, kShort},
      {"/site.css?x=1&v=%37", "gzip", "site.css", true, true, kYear},
      {"/app.js?v=7", "br, x-gzip", "app.js", true, true, kYear},
      {"/logo.svg?v=7", "*", "logo.svg", true, true, kYear},
      {"/logo.svg", "deflate", "logo.svg", false, true, kShort},
      // Not of a compressed type.
      {"/photo.png?v=7", "gzip", "photo.png", false, false, kYear},
      // Gzip would make it larger.
      {"/tiny.css", "gzip", "tiny.css", false, true, kShort},
      // Too large to be kept in memory, so never compressed.
      {"/huge.css", "gzip", "huge.css", false, false, kShort},
  };
  for (int round = 0; round < 2; ++round) {  // built first, then from the kept part
    for (const Case& c : cases) {
      SCOPED_TRACE(c.target + " | " + c.accept + " | round " + std::to_string(round));
      HttpResponse r = Get(c.target, Encoding(c.accept));
      ASSERT_EQ(r.status, 200);
      const std::string& plain = files_.at(c.file);
      EXPECT_EQ(r.Header("Content-Encoding").value_or(""), c.gzip ? "gzip" : "");
      // A body that can't be unpacked becomes a text that equals no file, so it fails as a
      // mismatch.
      EXPECT_TRUE((c.gzip ? testsupport::Gunzip(r.body).value_or("<not gzip>") : r.body) == plain);
      if (c.gzip) {
        // Shows that the copy is really compressed: site.css has 41 * 200 = 8200 bytes, so its
        // copy must stay below 2050.
        EXPECT_LT(r.body.size(), plain.size() / 4);
      }
      EXPECT_EQ(r.Header("Vary").value_or(""), c.vary ? "Accept-Encoding" : "");
      EXPECT_EQ(r.Header("Cache-Control").value_or(""), c.cache_control);
      EXPECT_EQ(r.Header("Last-Modified"), http::FormatHttpDate(kModified));
      EXPECT_FALSE(r.Header("Accept-Ranges").has_value());
    }
  }
}

TEST_F(TunedStaticTest, HeadNotModifiedAndRangeWithTheGzipCopy) {
  const std::string gzip = Encoding("gzip");
  HttpResponse full = Get("/site.css?v=7", gzip);
  ASSERT_EQ(full.Header("Content-Encoding"), "gzip");

  HttpResponse head = Get("/site.css?v=7", gzip, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  // The length is that of the compressed copy, not of the file, just as GET reports it.
  EXPECT_EQ(head.Header("Content-Length"), std::to_string(full.body.size()));
  EXPECT_EQ(head.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(head.Header("Vary"), "Accept-Encoding");
  EXPECT_EQ(head.Header("Cache-Control"), "public, max-age=31536000, immutable");

  // A 304 says how the answer may be kept and what it varies with, but sends nothing else.
  HttpResponse not_modified =
      Get("/site.css?v=7", gzip + "If-Modified-Since: " + http::FormatHttpDate(kModified) + "\r\n");
  EXPECT_EQ(not_modified.RawWithoutDate(),
            "HTTP/1.1 304 Not Modified\r\nDate: <date>\r\nVary: Accept-Encoding\r\nCache-Control: public, "
            "max-age=31536000, immutable\r\n\r\n");

  // The range is ignored for the copy too: the whole compressed body comes with 200.
  HttpResponse ranged = Get("/site.css?v=7", gzip + "Range: bytes=0-9\r\n");
  EXPECT_EQ(ranged.status, 200);
  EXPECT_TRUE(ranged.body == full.body);
  EXPECT_FALSE(ranged.Header("Content-Range").has_value());
}

TEST_F(TunedStaticTest, TheKeptPartServesTheCopyOnceABuildMadeIt) {
  struct Step {
    std::string name, target, accept;
    bool built, gzip;
  };
  // The order matters, as each step relies on what earlier ones left in the cache. The first opens
  // the file, the third makes the copy, and the fourth finds it under a different query. app.js
  // then starts afresh with a file not yet open.
  const Step steps[] = {
      {"file not open yet", "/site.css", "", true, false},
      {"plain, file open", "/site.css", "", false, false},
      {"gzip wanted, no copy yet", "/site.css", "gzip", true, true},
      {"gzip, copy made", "/site.css?v=7", "gzip", false, true},
      {"plain again", "/site.css?v=7", "", false, false},
      // Asking whether the file changed needs no copy.
      {"304 without a copy", "/app.js", "", true, false},
      {"304 with gzip wanted", "/app.js", "gzip", false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    // Reset for each step, so the counts below belong to one request.
    kept_ = builds_ = 0;
    const std::string conditional =
        s.target == "/app.js" ? "If-Modified-Since: " + http::FormatHttpDate(kModified) + "\r\n" : "";
    HttpResponse r = Get(s.target, Encoding(s.accept) + conditional);
    EXPECT_EQ(r.status, conditional.empty() ? 200 : 304);
    EXPECT_EQ(r.Header("Content-Encoding").value_or(""), s.gzip ? "gzip" : "");
    // The kept part is asked first every time. The build runs only when that part could not
    // answer.
    EXPECT_EQ(kept_, 1);
    EXPECT_EQ(builds_, s.built ? 1 : 0);
  }
}

// Many first requests at once get one copy between them, which the kept part then serves.
TEST_F(TunedStaticTest, ConcurrentFirstRequestsShareOneCopy) {
  // Sized before the threads start and not changed afterwards, so each thread can write to its own
  // element without a lock.
  std::vector<std::string> bodies(8);
  std::vector<std::thread> clients;
  for (std::string& body : bodies)
    clients.emplace_back([&] { body = Get("/logo.svg", Encoding("gzip")).body; });
  for (std::thread& t : clients) t.join();
  for (const std::string& body : bodies) EXPECT_TRUE(body == bodies[0]);
  EXPECT_EQ(testsupport::Gunzip(bodies[0]), files_.at("logo.svg"));
  // How many builds the simultaneous requests took is left open. Only the request after them must
  // do without one.
  builds_ = 0;
  EXPECT_TRUE(Get("/logo.svg", Encoding("gzip")).body == bodies[0]);
  EXPECT_EQ(builds_, 0);
}

// The cache swept by hand: a copy is made once, outlives the sweep of its
// entry while the file stays the same, and is gone once the file changes or
// disappears.
TEST(FileCacheGzipTest, TheCopyIsKeptUntilTheFileChanges) {
  using namespace std::chrono_literals;
  char tmpl[] = "/tmp/http-file-gzip-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  const std::string first = Repetitive("first version; ", 100), second = Repetitive("second version; ", 100);
  Write(root / "a.css", first);
  // With a day between sweeps none happens by itself during the test. Entries may be dropped at
  // once, while copies are held for a day, so Sweep separates the two.
  http::detail::FileCache cache(root.string(), 16,
                                {.sweep_every = 24h, .keep_for = 0ms, .keep_copies_for = 24h});
  // Checks that the entry is really gone before opening the file again. Otherwise a copy found
  // later could simply belong to the old entry.
  auto reopened = [&] {
    cache.Sweep();
    EXPECT_FALSE(cache.Find("a.css").known) << "the sweep did not drop the entry";
    return cache.Get("a.css");
  };

  auto file = cache.Get("a.css");
  ASSERT_NE(file, nullptr);
  // Opening a file does not compress it; the copy is made on request.
  EXPECT_EQ(cache.Find("a.css").gzipped, nullptr);
  const http::SharedBodyHandle copy = cache.Gzipped("a.css", file);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(testsupport::Gunzip(copy->View()), first);
  // Compares the handles, not the bytes, so an equal copy made a second time would fail.
  EXPECT_EQ(cache.Gzipped("a.css", file), copy) << "made twice";

  // The same bytes opened anew take the copy over.
  file = reopened();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(cache.Find("a.css").gzipped, copy);

  // Changed bytes: no copy until one is made of them.
  Write(root / "a.css", second);
  file = reopened();
  EXPECT_EQ(cache.Find("a.css").gzipped, nullptr);
  const http::SharedBodyHandle changed = cache.Gzipped("a.css", file);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(testsupport::Gunzip(changed->View()), second);

  // Removed, then put back as it was: the old copy went with the file.
  fs::remove(root / "a.css");
  // Asked for while the file is away, so that the cache meets its absence before it is written
  // again.
  EXPECT_EQ(reopened(), nullptr);
  Write(root / "a.css", second);
  file = reopened();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(cache.Find("a.css").gzipped, nullptr);

  // A swept copy waits only so long for its file to be asked for again.
  http::detail::FileCache forgetful(root.string(), 16,
                                    {.sweep_every = 24h, .keep_for = 0ms, .keep_copies_for = 0ms});
  // Here copies are not held after a sweep either, so the unchanged file must lose its copy
  // together with its entry.
  ASSERT_NE(forgetful.Gzipped("a.css", forgetful.Get("a.css")), nullptr);
  forgetful.Sweep();
  // Opens the file again first. Without an entry the check below would hold for the wrong reason.
  ASSERT_NE(forgetful.Get("a.css"), nullptr);
  EXPECT_EQ(forgetful.Find("a.css").gzipped, nullptr);
  fs::remove_all(root);
}

}  // namespace
