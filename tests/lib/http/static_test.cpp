// Static files over a real server: mapping and normalisation, traversal
// attempts, index.html, content types, 304, Range, HEAD, hand-on.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib/http/app.h"
#include "lib/http/date.h"
#include "tests/lib/http/served.h"
#include "tests/support/http/client.h"

namespace {

namespace fs = std::filesystem;
using http_test::Served;
using testsupport::Exchange;
using testsupport::HttpConnection;
using testsupport::HttpResponse;

void Write(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

constexpr std::time_t kModified = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT

class StaticTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/http-static-XXXXXX";
    root_ = mkdtemp(tmpl);
    web_ = root_ / "web";
    Write(root_ / "secret.txt", "top secret");
    Write(web_ / "a.css", "body{}");
    Write(web_ / "Upper.TXT", "upper");
    Write(web_ / "sub" / "index.html", "<p>sub index</p>");
    Write(web_ / "sub" / "page.html", "<p>page</p>");
    Write(web_ / "noext", "<html><body>sniffed</body></html>");
    Write(web_ / "image", std::string("\x89PNG\r\n\x1A\n\0\0", 10));
    Write(web_ / "data.unknownext", std::string("\x01\x02\x03", 3));
    Write(web_ / "a b.txt", "blank");
    big_ = std::string(2 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>('a' + i % 26);
    Write(web_ / "big.txt", big_);
    fs::create_directories(web_ / "empty");
    utimbuf times{kModified, kModified};
    utime((web_ / "a.css").c_str(), &times);

    http::App& app = served_.app();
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
    app.Static("/assets", web_.string());
    app.Use("/", [](http::Ctx& c) -> error::Expected<void> {
      c.SetHeader("X-After-Static", std::to_string(c.ResponseStatus()) + "|" + std::string(c.ResponseBody()) +
                                        "|" + std::string(c.ResponseHeader("Content-Type")));
      return c.Next();
    });
    served_.Start();
  }

  void TearDown() override { fs::remove_all(root_); }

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
    EXPECT_EQ(r.body.find("top secret"), std::string::npos) << target;
    EXPECT_EQ(r.status, 404) << target;
  }
}

TEST_F(StaticTest, ContentTypesLengthsAndDates) {
  struct Case {
    std::string target, type;
  };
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
  HttpResponse head = Get("/a.css", "", "HEAD");
  EXPECT_EQ(head.Header("Content-Length"), "6");
  EXPECT_EQ(head.Header("Content-Type"), "text/css; charset=utf-8");

  HttpResponse not_modified = Get("/a.css", "If-Modified-Since: " + FormatHttpDate(kModified) + "\r\n");
  EXPECT_EQ(not_modified.RawWithoutDate(), "HTTP/1.1 304 Not Modified\r\nDate: <date>\r\n\r\n");
}

TEST_F(StaticTest, HandsOnWithTheResponseReset) {
  for (const char* stale : {"", "X-Stale: shared\r\n"}) {
    SCOPED_TRACE(stale);
    HttpResponse r = Get("/missing.css", stale);
    EXPECT_EQ(r.Header("X-After-Static"), "200||");
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
  }
}

TEST_F(StaticTest, OnlyGetAndHead) {
  HttpResponse r = Get("/a.css", "", "POST");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "Cannot POST /a.css");
}

TEST_F(StaticTest, LargeFilesAreStreamedWhole) {
  HttpConnection client(served_.port());
  client.Send(
      "GET /big.txt HTTP/1.1\r\nHost: t\r\n\r\nHEAD /big.txt HTTP/1.1\r\nHost: t\r\n\r\nGET /a.css "
      "HTTP/1.1\r\nHost: t\r\n\r\n");
  auto big = client.Read();
  ASSERT_TRUE(big);
  EXPECT_EQ(big->Header("Content-Length"), std::to_string(big_.size()));
  EXPECT_TRUE(big->body == big_);
  auto head = client.Read(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->Header("Content-Length"), std::to_string(big_.size()));
  auto small = client.Read();
  ASSERT_TRUE(small);
  EXPECT_EQ(small->body, "body{}");
}

}  // namespace
