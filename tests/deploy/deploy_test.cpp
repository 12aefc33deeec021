// The installed server and the nginx example, run for real: `cmake --install`
// of this build into a temporary prefix, the server started from that tree
// by its launcher, and nginx from deploy/nginx in front of it over TLS.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "tests/deploy/child.h"
#include "tests/support/http/client.h"
#include "tests/support/mariadb/mariadb.h"
#include "tests/support/process/blog_process.h"

namespace {

namespace fs = std::filesystem;
using deploytest::Child;
using deploytest::RunCommand;

// Installs the build once for the whole suite and then tests that tree the way it would be run on
// a server. SetUpTestSuite keeps the install's status and output, and SetUp refuses to go on if it
// failed, then loads the demo content and writes config/.env with a free port. A test makes its
// changes to that file first and calls StartServer after them. Requests go straight to the server
// through testsupport::Request, or through Nginx, whose HTTPS answers Curl splits into a Fetched.
constexpr const char* kDemoTitle = "Ошибки как значения: std::expected на практике";
// Must stay the name of a tag in db/demo.sql, since the admin tag page is searched for it.
constexpr const char* kDemoTag = "Базы данных";
// Holds a colon on purpose of the check: Basic credentials split at the first colon only, so
// "admin:install:s3cret" must give the user "admin" and the password "install:s3cret".
constexpr const char* kAdminPassword = "install:s3cret";

// Returns the bytes unchanged, so they can be compared with a served body. A file that can't be
// opened gives an empty string, not an error.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Replaces the whole file. The folder must already exist, and a failed write is not reported here.
void WriteFile(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

// Joins name, process id and a random number, as in "blog-install-4242-917350", so that parallel
// runs don't share a folder. The caller removes it.
fs::path FreshDir(const std::string& name) {
  std::random_device random;
  fs::path dir =
      fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  fs::create_directories(dir);
  // nginx workers may run as another user; they read the web folder below.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  return dir;
}

// One answer fetched with curl, which speaks TLS for the test.
struct Fetched {
  // Stays 0 when curl fails or its output has no complete header block, so a comparison with a
  // real status fails by itself.
  int status = 0;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  // Everything curl printed, filled in even when the rest is not, for use in failure messages.
  std::string raw;
};

// Gets head and body in one string through -i and splits them itself. -s keeps the progress meter
// out of that string, which also carries standard error; -k accepts the self-signed certificate;
// --noproxy keeps a proxy set in the environment from taking the loopback requests.
Fetched Curl(std::vector<std::string> args) {
  std::vector<std::string> argv{"curl", "-sk", "-i", "--noproxy", "*", "--max-time", "10"};
  argv.insert(argv.end(), args.begin(), args.end());
  deploytest::CommandResult run = RunCommand(argv);
  Fetched f;
  f.raw = run.output;
  // The first empty line ends the head; any later one belongs to the body.
  const std::size_t end = run.output.find("\r\n\r\n");
  if (run.status != 0 || end == std::string::npos) return f;
  std::istringstream head(run.output.substr(0, end));
  std::string line, protocol;
  // Reads by whitespace, so "HTTP/2 200" gives 200 although HTTP/2 has no reason phrase.
  std::getline(head, line);
  std::istringstream(line) >> protocol >> f.status;
  // Lines are split at "\n", which leaves a "\r" on each header but the last: the cut at `end`
  // already took that one's line ending off.
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    // HTTP/2 sends names in lower case and HTTP/1.1 servers often don't, so one spelling serves
    // both. The unsigned char parameter matters because tolower is undefined for negative values.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    f.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
  }
  // Skips the four bytes of "\r\n\r\n".
  f.body = run.output.substr(end + 4);
  return f;
}

bool Contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// All tests share one installed tree, while port, config/.env and server process belong to a
// single test. The tests therefore can't run at the same time within one process's tree.
class Deployed : public testsupport::mariadb::DatabaseTest {
 protected:
  // Only records the outcome; the check in SetUp then fails each test with the install's own
  // output.
  static void SetUpTestSuite() {
    prefix_ = FreshDir("blog-install");
    deploytest::CommandResult installed =
        RunCommand({"cmake", "--install", BLOG_BINARY_DIR, "--prefix", prefix_.string()});
    install_log_ = installed.output;
    install_status_ = installed.status;
  }
  static void TearDownTestSuite() {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    fs::remove_all(prefix_, ignored);
  }

  void SetUp() override {
    // Comes first because nothing below makes sense without the tree: Site() would have no config
    // folder to write to.
    ASSERT_EQ(install_status_, 0) << install_log_;
    DatabaseTest::SetUp();
    // A fatal failure inside Sql leaves only Sql, so the wrapper is what stops SetUp as well.
    ASSERT_NO_FATAL_FAILURE(Sql(ReadFile(fs::path(BLOG_SOURCE_DIR) / "db" / "demo.sql")));
    port = testsupport::FreePort();
    const testsupport::mariadb::Settings& db = settings();
    // The default place: ../../config/.env from the installed cmd/app.
    WriteFile(Site() / "config" / ".env",
              "APP_PORT=" + std::to_string(port) + "\nDB_HOST=" + db.Host + "\nDB_PORT=" + db.Port +
                  "\nDB_NAME=" + db.Name + "\nDB_USER=" + db.User + "\nDB_PASSWORD=" + db.Password +
                  "\nSTATIC_VERSION=3\nADMIN_USER=admin\nADMIN_PASSWORD=" + kAdminPassword + "\n");
    // The file holds the database and admin passwords, so only its owner may read it.
    fs::permissions(Site() / "config" / ".env", fs::perms::owner_read | fs::perms::owner_write);
  }

  void TearDown() override {
    // Kills and reaps the server before its config goes, and frees the shared tree for the next
    // test.
    server.reset();
    std::error_code ignored;
    fs::remove(Site() / "config" / ".env", ignored);
  }

  // The installed counterpart of the source folder: cmd/app, config, db, internal and web lie
  // under it.
  static fs::path Site() { return prefix_ / "lib" / "vellumwick"; }

  // Starts the installed server through its launcher from an unrelated directory.
  void StartServer() {
    // Starting in "/" means that no relative path can work by luck; the launcher has to find the
    // installed folders itself.
    server = std::make_unique<Child>("/", std::vector<std::string>{(prefix_ / "bin" / "vellumwick").string()},
                                     prefix_ / "server.log");
    // Also returns early when the server ends, so a crash at startup doesn't cost the full 20
    // seconds. The assertion leaves only this method, hence ASSERT_NO_FATAL_FAILURE around its
    // calls.
    ASSERT_TRUE(server->WaitListening(port, std::chrono::seconds(20))) << server->Log();
  }

  static fs::path prefix_;
  static std::string install_log_;
  static int install_status_;
  int port = 0;
  std::unique_ptr<Child> server;
};

fs::path Deployed::prefix_;
std::string Deployed::install_log_;
// Starts as a failure, so SetUp can't pass unless an install has really reported 0.
int Deployed::install_status_ = -1;

TEST_F(Deployed, InstalledTreeServesFromItsOwnFolders) {
  for (const char* file :
       {"bin/vellumwick", "lib/vellumwick/cmd/app/blog", "lib/vellumwick/internal/templates/_layout.html",
        "lib/vellumwick/web/css/site.css", "lib/vellumwick/config/.env.example",
        "lib/vellumwick/db/schema.sql", "lib/vellumwick/db/migrations/0001-article-markdown.sql",
        "share/doc/vellumwick/vellumwick.service"}) {
    // EXPECT rather than ASSERT, so one run names every missing file.
    EXPECT_TRUE(fs::is_regular_file(prefix_ / file)) << file << "\n" << install_log_;
  }
  ASSERT_NO_FATAL_FAILURE(StartServer());

  testsupport::HttpResponse page = testsupport::Request(port, "GET", "/");
  EXPECT_EQ(page.status, 200) << page.raw << server->Log();
  EXPECT_TRUE(Contains(page.body, kDemoTitle)) << page.body;

  testsupport::HttpResponse css = testsupport::Request(port, "GET", "/css/site.css");
  EXPECT_EQ(css.status, 200) << css.raw;
  // Compares with the source file byte for byte, so a changed or cut-off copy shows as well as a
  // missing one.
  EXPECT_EQ(css.body, ReadFile(fs::path(BLOG_SOURCE_DIR) / "web" / "css" / "site.css"));
}

// A new install as scripts/run makes it: the page size of the installed
// config/.env.example over the demo content.
TEST_F(Deployed, TheDemoContentPagesListsItsTagsAndOpensItsRussianAddress) {
  const std::string example = ReadFile(Site() / "config" / ".env.example");
  // The leading newline ties the match to the start of a line, so a commented "# PAGE_SIZE="
  // doesn't count.
  const std::size_t at = example.find("\nPAGE_SIZE=");
  ASSERT_NE(at, std::string::npos) << example;
  // Takes the line with its newline but without the one before it. With `at` = 100 the name starts
  // at 101 and the closing newline is at 113, so 113 - 100 = 13 characters: "PAGE_SIZE=20\n".
  const std::string pageSize = example.substr(at + 1, example.find('\n', at + 1) - at);
  // The checks of /page/2 depend on this size: the demo content must hold more articles than fit
  // on one page.
  ASSERT_EQ(pageSize, "PAGE_SIZE=20\n");
  // The old text is read in full before WriteFile truncates the file, and the rewrite keeps the
  // owner-only mode. It has to happen before StartServer.
  WriteFile(Site() / "config" / ".env", ReadFile(Site() / "config" / ".env") + pageSize);
  ASSERT_NO_FATAL_FAILURE(StartServer());

  testsupport::HttpResponse first = testsupport::Request(port, "GET", "/");
  EXPECT_EQ(first.status, 200) << first.raw;
  EXPECT_TRUE(Contains(first.body, "rel=\"next\" href=\"/page/2\"")) << first.body;
  testsupport::HttpResponse second = testsupport::Request(port, "GET", "/page/2");
  EXPECT_EQ(second.status, 200) << second.raw;
  EXPECT_TRUE(Contains(second.body, "class=\"card\"")) << second.body;

  testsupport::HttpResponse tags = testsupport::Request(port, "GET", "/tag");
  EXPECT_EQ(tags.status, 200) << tags.raw;
  for (const char* tag : {"href=\"/tag/cpp\"", "href=\"/tag/databases\"", "href=\"/tag/web\"",
                          "href=\"/tag/algorithms\"", "href=\"/tag/testing\""})
    EXPECT_TRUE(Contains(tags.body, tag)) << tag << "\n" << tags.body;
  EXPECT_FALSE(Contains(tags.body, "href=\"/tag/drafts\"")) << "a tag of a draft only";

  // What a browser sends for /article/привет-мир.
  testsupport::HttpResponse russian =
      testsupport::Request(port, "GET", "/article/%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82-%D0%BC%D0%B8%D1%80");
  EXPECT_EQ(russian.status, 200) << russian.raw;
  EXPECT_TRUE(Contains(russian.body, "Привет, мир: адреса на кириллице")) << russian.body;
}

// nginx with deploy/nginx/vellumwick.conf, its listen ports, certificate, web
// root and upstream filled in for this test, as a foreground child.
class Nginx {
 public:
  // Copies the example site, fills in this test's values, wraps it in a small main config and
  // starts nginx. A constructor can't use ASSERT macros, so failures are recorded and the caller
  // must check `started`. Nothing may listen on dead_backend.
  Nginx(const fs::path& web, int backend, int dead_backend) : dir_(FreshDir("blog-nginx")) {
    http_port = testsupport::FreePort();
    https_port = testsupport::FreePort();
    // Makes a self-signed certificate and an unencrypted key (-nodes), so nginx can start without
    // asking for a passphrase.
    const deploytest::CommandResult cert =
        RunCommand({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-days", "2", "-subj", "/CN=blog.example.org", "-keyout",
                    (dir_ / "key.pem").string(), "-out", (dir_ / "cert.pem").string()});
    EXPECT_EQ(cert.status, 0) << cert.output;

    std::string site = ReadFile(fs::path(BLOG_SOURCE_DIR) / "deploy" / "nginx" / "vellumwick.conf");
    const std::string upstream = "server 127.0.0.1:8080 max_fails=3 fail_timeout=10s;";
    // The dead instance comes first, so that failing over is part of every
    // round robin cycle.
    Replace(site, upstream,
            "server 127.0.0.1:" + std::to_string(dead_backend) + " max_fails=3 fail_timeout=10s;\n    " +
                "server 127.0.0.1:" + std::to_string(backend) + " max_fails=3 fail_timeout=10s;");
    // The IPv6 listeners go altogether; the two that remain move to loopback on free ports, which
    // needs no root rights.
    Replace(site, "    listen [::]:80;\n", "");
    Replace(site, "    listen [::]:443 ssl http2;\n", "");
    Replace(site, "listen 80;", "listen 127.0.0.1:" + std::to_string(http_port) + ";");
    Replace(site, "listen 443 ssl http2;", "listen 127.0.0.1:" + std::to_string(https_port) + " ssl http2;");
    Replace(site, "/etc/letsencrypt/live/blog.example.org/fullchain.pem", (dir_ / "cert.pem").string());
    Replace(site, "/etc/letsencrypt/live/blog.example.org/privkey.pem", (dir_ / "key.pem").string());
    Replace(site, "/usr/local/lib/vellumwick/web", web.string());
    WriteFile(dir_ / "site.conf", site);

    const std::string d = dir_.string();
    // With "daemon off" nginx stays the process that Child started, so Child can watch and end it.
    // The pid file and logs stay in the test's own folder.
    std::string main =
        "daemon off;\nworker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d + "/error.log warn;\n";
    // Started as root, nginx would hand its workers to a less privileged user; this keeps them on
    // the account that owns the files.
    if (::geteuid() == 0) main += "user root;\n";
    main +=
        "events { worker_connections 64; }\nhttp {\n  include /etc/nginx/mime.types;\n  access_log off;\n";
    // The built-in temp folders may not be writable for the user running the test, so each module
    // gets one here.
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      main += "  " + std::string(temp) + "_temp_path " + d + "/" + temp + ";\n";
    // Included inside http, the only place where upstream and server blocks are allowed.
    main += "  include " + d + "/site.conf;\n}\n";
    WriteFile(dir_ / "nginx.conf", main);

    process_ = std::make_unique<Child>(dir_,
                                       std::vector<std::string>{"/usr/sbin/nginx", "-p", d + "/", "-c",
                                                                d + "/nginx.conf", "-e", d + "/error.log"},
                                       dir_ / "stdout.log");
    // Both listeners must answer; if HTTPS never does, plain HTTP is not waited for.
    started = process_->WaitListening(https_port, std::chrono::seconds(10)) &&
              process_->WaitListening(http_port, std::chrono::seconds(10));
  }
  ~Nginx() {
    // nginx goes before the folder that it logs to.
    process_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string Log() const { return process_->Log() + ReadFile(dir_ / "error.log"); }

  Fetched Https(const std::string& target, std::vector<std::string> extra = {}) const {
    const std::string host = "blog.example.org:" + std::to_string(https_port);
    extra.insert(extra.end(), {"--resolve", host + ":127.0.0.1", "https://" + host + target});
    return Curl(extra);
  }

  int http_port = 0;
  int https_port = 0;
  bool started = false;

 private:
  // The example must keep the lines the test fills in; a change to them shows here.
  static void Replace(std::string& text, const std::string& from, const std::string& to) {
    // Only the first occurrence is replaced. The assertion also keeps npos away from text.replace,
    // which would throw.
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << "deploy/nginx/vellumwick.conf no longer holds: " << from;
    text.replace(at, from.size(), to);
  }

  fs::path dir_;
  std::unique_ptr<Child> process_;
};

TEST_F(Deployed, NginxServesTheSiteOverTlsAndFailsOver) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  // The last port is free and stays unused, which makes it the dead instance.
  Nginx nginx(Site() / "web", port, testsupport::FreePort());
  ASSERT_TRUE(nginx.started) << nginx.Log();

  // Every request of the round robin that meets the dead instance is passed on.
  for (int i = 0; i < 4; ++i) {
    Fetched page = nginx.Https("/");
    EXPECT_EQ(page.status, 200) << page.raw << nginx.Log();
    EXPECT_TRUE(Contains(page.body, kDemoTitle)) << page.body;
    // The long caching of static files must not reach the pages.
    EXPECT_FALSE(Contains(page.headers["cache-control"], "max-age")) << page.raw.substr(0, 400);
  }

  const std::string css = ReadFile(fs::path(BLOG_SOURCE_DIR) / "web" / "css" / "site.css");
  // max-age counts seconds: 31536000 is 365 days, for an address whose v changes with the file,
  // and 3600 is one hour, for the bare address that stays the same.
  const struct {
    const char* target;
    const char* cache_control;
  } statics[] = {
      {"/css/site.css?v=3", "max-age=31536000"},
      {"/css/site.css", "max-age=3600"},
  };
  for (const auto& s : statics) {
    Fetched file = nginx.Https(s.target);
    EXPECT_EQ(file.status, 200) << s.target << "\n" << file.raw;
    EXPECT_EQ(file.headers["cache-control"], s.cache_control) << s.target;
    EXPECT_EQ(file.body, css) << s.target;
  }

  // Without credentials first, then with them: the pair shows that the refusal comes back through
  // nginx and that the Authorization header gets through to the server.
  Fetched refused = nginx.Https("/admin/tag");
  EXPECT_EQ(refused.status, 401) << refused.raw;
  Fetched admin = nginx.Https("/admin/tag", {"-u", std::string("admin:") + kAdminPassword});
  EXPECT_EQ(admin.status, 200) << admin.raw;
  EXPECT_TRUE(Contains(admin.body, kDemoTag)) << admin.body;
  // An exact match, so a caching rule added to the server's own header would fail it.
  EXPECT_EQ(admin.headers["cache-control"], "no-store");

  // Plain HTTP reaches nothing, in whatever case the path is written.
  for (const char* target : {"/admin/tag", "/ADMIN/tag", "/"}) {
    testsupport::HttpResponse plain = testsupport::Request(nginx.http_port, "GET", target);
    EXPECT_EQ(plain.status, 301) << target << "\n" << plain.raw;
    // The expected address has no port, though nginx listens for HTTPS on a free one here, so the
    // redirect is compared and not followed. The path keeps its case: "/ADMIN/tag" stays as
    // written.
    EXPECT_EQ(plain.Header("location"), "https://127.0.0.1" + std::string(target)) << plain.raw;
  }
}

}  // namespace
