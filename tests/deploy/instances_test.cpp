// Several instances over one database behind nginx (round robin): with
// CACHE_CHECK_SECONDS every instance drops pages that another instance's
// admin change or SQL from outside made stale, and nginx rides over an
// instance that is killed or stopped while requests keep coming.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/deploy/child.h"
#include "tests/support/http/client.h"
#include "tests/support/mariadb/mariadb.h"
#include "tests/support/process/blog_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::HttpResponse;

// Runs three server processes over one database and checks what they show together. SetUp gives
// each instance its own port and site root, and a Balancer built from those ports puts nginx in
// front of them. One test fills all the caches, changes data through one instance and then by SQL,
// and polls until every instance shows it. The other signals one instance while four client
// threads keep asking through nginx, and counts the requests that fail.
constexpr int kInstances = 3;
// Goes into CACHE_CHECK_SECONDS through count(), so it must be of whole-second type: 1s gives "1",
// but 500ms would give "500". kReachLimit follows from it, here 3 s.
constexpr auto kCheckInterval = 1s;
// How soon a change must show on every instance: the next check (at most an
// interval away) sees it and the one after that drops pages stored late; the
// third interval is slack for asking every instance on a loaded 2-core machine.
constexpr auto kReachLimit = 3 * kCheckInterval;
// Must match ADMIN_USER and ADMIN_PASSWORD in SetUp. It ends with its own line break, so more
// header lines can be appended.
constexpr const char* kAdmin = "Authorization: Basic YWRtaW46czNjcmV0\r\n";  // admin:s3cret

// The ids are fixed because the tests use them: /admin/tag/edit/1 and "WHERE id = 1".
constexpr const char* kContent = R"sql(
INSERT INTO article (id, url, publish_time, title, text, is_active) VALUES
 (1, 'first', '2024-05-01 08:30:00', 'Первая статья', '<p>текст</p>', 1);
INSERT INTO tag (id, tag, url) VALUES (1, 'Старый тег', 'old');
INSERT INTO article_tag (article_id, tag_id) VALUES (1, 1);
)sql";

bool Has(const HttpResponse& r, std::string_view text) { return r.body.find(text) != std::string::npos; }

// nginx over the instances, plain HTTP on loopback, with the proxy settings
// of deploy/nginx/vellumwick.conf.
class Balancer {
 public:
  // Writes a complete nginx config into a fresh folder and starts nginx on it. The caller must
  // check `started`, as a constructor can't stop the test.
  explicit Balancer(const std::vector<int>& backends) {
    std::random_device random;
    dir_ = fs::temp_directory_path() /
           ("blog-balancer-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    fs::create_directories(dir_);
    port = testsupport::FreePort();
    const std::string d = dir_.string();
    std::string conf =
        "daemon off;\nworker_processes 1;\npid " + d + "/nginx.pid;\nerror_log " + d + "/error.log warn;\n";
    if (::geteuid() == 0) conf += "user root;\n";
    conf += "events { worker_connections 256; }\nhttp {\n  access_log off;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      conf += "  " + std::string(temp) + "_temp_path " + d + "/" + temp + ";\n";
    conf += "  upstream vellumwick {\n";
    // Equal weights, so requests go round the instances in turn. Three failures within 10 seconds
    // take an instance out for the next 10.
    for (int backend : backends)
      conf += "    server 127.0.0.1:" + std::to_string(backend) + " max_fails=3 fail_timeout=10s;\n";
    // Idle connections to the instances are kept for reuse, which needs HTTP/1.1 and the emptied
    // Connection header set below.
    conf += "    keepalive 16;\n  }\n";
    // A request that meets a dead instance is passed to the next one. Three tries equal the number
    // of instances used here, so one request can reach each of them before the client sees an
    // error.
    conf += "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n" +
            "    proxy_http_version 1.1;\n    proxy_set_header Connection \"\";\n"
            "    proxy_set_header Host $host;\n    proxy_connect_timeout 2s;\n    proxy_read_timeout 30s;\n"
            "    proxy_next_upstream error timeout http_502 http_503 http_504;\n"
            "    proxy_next_upstream_tries 3;\n"
            "    location / { proxy_pass http://vellumwick; }\n  }\n}\n";
    // The temporary stream is flushed and closed at the end of this statement, before nginx reads
    // the file.
    std::ofstream(dir_ / "nginx.conf") << conf;
    process_ = std::make_unique<deploytest::Child>(
        dir_,
        std::vector<std::string>{"/usr/sbin/nginx", "-p", d + "/", "-c", d + "/nginx.conf", "-e",
                                 d + "/error.log"},
        dir_ / "stdout.log");
    started = process_->WaitListening(port, 10s);
  }
  ~Balancer() {
    // nginx ends first, since it still writes to the folder.
    process_.reset();
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  // What nginx printed, followed by its error log; a missing log adds nothing.
  std::string Log() const {
    std::ifstream in(dir_ / "error.log");
    return process_->Log() + std::string(std::istreambuf_iterator<char>(in), {});
  }

  int port = 0;
  bool started = false;

 private:
  fs::path dir_;
  std::unique_ptr<deploytest::Child> process_;
};

class Instances : public testsupport::mariadb::DatabaseTest {
 protected:
  // Appends to ports, roots and blogs, so these must be empty when it is called again, as the load
  // test does.
  void SetUp() override {
    DatabaseTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Sql(kContent));
    const testsupport::mariadb::Settings& db = settings();
    for (int i = 0; i < kInstances; ++i) {
      ports.push_back(testsupport::FreePort());
      roots.push_back(std::make_unique<testsupport::SiteRoot>(std::map<std::string, std::string>{
          {"APP_PORT", std::to_string(ports.back())},
          {"DB_HOST", db.Host},
          {"DB_PORT", db.Port},
          {"DB_NAME", db.Name},
          {"DB_USER", db.User},
          {"DB_PASSWORD", db.Password},
          {"ADMIN_USER", "admin"},
          {"ADMIN_PASSWORD", "s3cret"},
          {"CACHE_CHECK_SECONDS", std::to_string(kCheckInterval.count())},
      }));
      blogs.push_back(
          std::make_unique<testsupport::BlogProcess>(roots.back()->WorkDir(), std::vector<std::string>{}));
    }
    // A second loop, so the instances start side by side and the waiting times overlap.
    for (int i = 0; i < kInstances; ++i)
      ASSERT_TRUE(blogs[i]->WaitListening(ports[i], 20s)) << blogs[i]->Stderr();
  }

  // Waits until every instance's page at `target` holds `text`; the
  // instances that did not within `limit`.
  std::vector<int> NotShowingWithin(const std::string& target, std::string_view text,
                                    std::chrono::milliseconds limit) {
    std::vector<int> missing;
    // One deadline for all instances, not one each: with a limit of 3 s, if the first takes 2 s,
    // the others have 1 s left.
    const auto deadline = Clock::now() + limit;
    for (int i = 0; i < kInstances; ++i) {
      // Asks before it looks at the clock, so every instance is asked at least once, even if an
      // earlier one used up the time.
      while (!Has(testsupport::Request(ports[i], "GET", target), text)) {
        if (Clock::now() > deadline) {
          missing.push_back(i);
          break;
        }
        std::this_thread::sleep_for(50ms);
      }
    }
    return missing;
  }

  // The same index in all three vectors means the same instance. Members are destroyed in reverse
  // order, so the processes end before the roots they run in.
  std::vector<int> ports;
  std::vector<std::unique_ptr<testsupport::SiteRoot>> roots;
  std::vector<std::unique_ptr<testsupport::BlogProcess>> blogs;
};

TEST_F(Instances, ChangesFromOneInstanceOrFromSqlReachEveryCacheWithinThreeIntervals) {
  Balancer nginx(ports);
  ASSERT_TRUE(nginx.started) << nginx.Log();
  // Every instance caches both pages, directly and through the round robin.
  for (int i = 0; i < kInstances; ++i) {
    ASSERT_TRUE(Has(testsupport::Request(ports[i], "GET", "/article/first"), "Старый тег"));
    ASSERT_TRUE(Has(testsupport::Request(ports[i], "GET", "/"), "Первая статья"));
  }
  // Six requests in turn reach each of the three instances about twice.
  for (int i = 0; i < 2 * kInstances; ++i)
    ASSERT_TRUE(Has(testsupport::Request(nginx.port, "GET", "/"), "Первая"));

  // A tag renamed through the first instance's admin area.
  HttpResponse edited =
      testsupport::Request(ports[0], "POST", "/admin/tag/edit/1",
                           std::string(kAdmin) + "Content-Type: application/x-www-form-urlencoded\r\n",
                           "tag=%D0%9D%D0%BE%D0%B2%D1%8B%D0%B9+%D1%82%D0%B5%D0%B3&url=old");  // "Новый тег"
  // The redirect shows that the form was accepted; without it the wait below would say nothing
  // about the caches.
  ASSERT_EQ(edited.status, 302) << edited.raw;
  // Compared with an empty list, so a failure prints the indices of the instances that lagged.
  EXPECT_EQ(NotShowingWithin("/article/first", "Новый тег", kReachLimit), std::vector<int>{});

  // An article title changed by SQL from outside.
  Sql("UPDATE article SET title = 'Заголовок из SQL' WHERE id = 1");
  EXPECT_EQ(NotShowingWithin("/", "Заголовок из SQL", kReachLimit), std::vector<int>{});
  for (int i = 0; i < 2 * kInstances; ++i) {
    EXPECT_TRUE(Has(testsupport::Request(nginx.port, "GET", "/"), "Заголовок из SQL"));
  }
  for (const auto& blog : blogs)
    EXPECT_EQ(blog->Stderr().find("cache check"), std::string::npos) << blog->Stderr();
}

TEST_F(Instances, NginxRidesOverAnInstanceThatGoesUnderLoad) {
  // SIGKILL cuts connections without warning, so failures are tolerated for one second. SIGTERM
  // lets the server finish its work, so no request sent after it may fail.
  const struct {
    int signal;
    std::chrono::milliseconds settle;  // failures allowed only this long after the signal
  } cases[] = {{SIGKILL, 1000ms}, {SIGTERM, 0ms}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    if (c.signal == SIGTERM) {
      // The case before emptied the vectors, so this builds indices 0 to 2 anew.
      ASSERT_NO_FATAL_FAILURE(SetUp());  // three fresh instances
    }
    Balancer nginx(ports);
    ASSERT_TRUE(nginx.started) << nginx.Log();

    struct Outcome {
      // When the request was sent, not answered, counted from `start`.
      Clock::duration at;
      int status;
    };
    std::mutex mutex;
    std::vector<Outcome> outcomes;
    const auto start = Clock::now();
    std::atomic<bool> stop = false;
    std::vector<std::jthread> clients;
    for (int t = 0; t < 4; ++t) {
      // t is copied because the loop changes it. Everything else is a reference, so the threads
      // must be joined before these locals go.
      clients.emplace_back([&, t] {
        const char* targets[] = {"/", "/article/first", "/tag/old", "/healthz"};
        // The cap keeps the four clients to 8000 requests in all, should `stop` come late.
        for (int n = 0; n < 2000 && !stop; ++n) {
          const auto sent = Clock::now() - start;
          // The offset t spreads the clients over the pages: client 3 begins with /healthz and
          // goes on with "/".
          HttpResponse r = testsupport::Request(nginx.port, "GET", targets[(n + t) % 4]);
          // Taken only after the answer has come, so the requests themselves overlap and only the
          // storing is serialised.
          std::lock_guard lock(mutex);
          outcomes.push_back({sent, r.status});
        }
      });
    }
    // Lets load build up first, so the signal meets requests in flight.
    std::this_thread::sleep_for(500ms);
    const auto signalled = Clock::now() - start;
    blogs.back()->Signal(c.signal);
    std::this_thread::sleep_for(2s);
    stop = true;
    // Destroying a jthread joins it, so from here on `outcomes` can be read without the mutex.
    clients.clear();

    int failed_after_settle = 0, failed = 0, after = 0;
    for (const Outcome& o : outcomes) {
      const bool ok = o.status == 200;
      failed += !ok;
      if (o.at > signalled) ++after;
      // With the signal at 500 ms, a failure sent at 1400 ms is tolerated for SIGKILL and one sent
      // at 1600 ms is not; for SIGTERM, one sent at 501 ms already counts.
      if (o.at > signalled + c.settle && !ok) ++failed_after_settle;
    }
    // Without enough requests after the signal, the zero expected below would prove nothing.
    EXPECT_GT(after, 100) << "too few requests to tell";
    EXPECT_EQ(failed_after_settle, 0) << failed << " failed of " << outcomes.size() << "\n" << nginx.Log();
    if (c.signal == SIGTERM) {
      // SIGTERM must end in a normal exit with status 0; a killed process has no exit status to
      // check.
      EXPECT_EQ(blogs.back()->Wait(10s), 0) << blogs.back()->Stderr();
    }
    // Processes first, then the folders they run in. Emptying all three vectors readies them for
    // the next SetUp.
    blogs.clear();
    roots.clear();
    ports.clear();
  }
}

}  // namespace
