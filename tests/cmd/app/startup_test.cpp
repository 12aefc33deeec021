// Start-up of the real server binary: settings, database and listening
// failures end it with one fatal log line; a good start prints nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <string>

#include "tests/support/mariadb/mariadb.h"
#include "tests/support/process/blog_process.h"

namespace {

using namespace std::chrono_literals;
using testsupport::BlogProcess;
using testsupport::SiteRoot;

// Exactly one line: the local date and time, a blank, then `text_pattern`.
::testing::AssertionResult IsOneLogLine(const std::string& out, const std::string& text_pattern) {
  // The text pattern is appended to this prefix as it stands, so alternatives in it need
  // parentheses, as in "(Can't connect|Connection refused)"; a bare "|" would split off a branch
  // without the date. In this grammar "." doesn't match a newline, so even ".*" can't let a second
  // line through.
  static const std::string kPrefix = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
  if (std::regex_match(out, std::regex(kPrefix + text_pattern + "\n"))) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "standard error was: [" << out << "]";
}

// Gives each test a fresh database and a port of its own. Tests take the good settings from
// Settings(), spoil one of them and pass the result to RunToExit, so a failure can be traced to
// that one change.
class Startup : public testsupport::mariadb::DatabaseTest {
 protected:
  std::map<std::string, std::string> Settings() {
    return {{"APP_PORT", std::to_string(port_)}, {"DB_HOST", settings().Host},
            {"DB_PORT", settings().Port},        {"DB_NAME", settings().Name},
            {"DB_USER", settings().User},        {"DB_PASSWORD", settings().Password}};
  }
  // Runs the server over `settings` until it exits (or 20 s pass).
  struct Outcome {
    // Empty when the wait gave no exit status, so comparing it with a number also fails for a
    // server that kept running.
    std::optional<int> status;
    std::string err, out;
  };
  // The site folder and the process live only for this call; output is read after the wait and
  // copied into the outcome, which outlasts both.
  Outcome RunToExit(const std::map<std::string, std::string>& settings, std::vector<std::string> args = {}) {
    SiteRoot root(settings);
    BlogProcess blog(root.WorkDir(), std::move(args));
    auto status = blog.Wait(20s);
    return {status, blog.Stderr(), blog.Stdout()};
  }
  // Picked when the fixture object is built, which is once per test, so Settings() and the checks
  // on the port agree throughout a test.
  int port_ = testsupport::FreePort();
};

TEST_F(Startup, GoodStartListensAndPrintsNothing) {
  SiteRoot root(Settings());
  BlogProcess blog(root.WorkDir(), {});
  ASSERT_TRUE(blog.WaitListening(port_, 20s)) << blog.Stderr() << blog.Stdout();
  // Leaves time for output that comes only after listening has begun, or for an early exit.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(blog.Running());
  EXPECT_EQ(blog.Stderr(), "");
  EXPECT_EQ(blog.Stdout(), "");
}

TEST_F(Startup, AnEmptyPortListensOnOneTheSystemPicks) {
  auto empty = Settings();
  empty["APP_PORT"] = "";
  auto absent = Settings();
  absent.erase("APP_PORT");
  // Both forms are tried: the key present with an empty value, and no key at all.
  for (const auto& settings : {empty, absent}) {
    SiteRoot root(settings);
    BlogProcess blog(root.WorkDir(), {});
    // Still serving after a while, where a refused address ends it at once.
    EXPECT_EQ(blog.Wait(1500ms), std::nullopt) << blog.Stderr();
    EXPECT_TRUE(blog.Running());
    EXPECT_EQ(blog.Stderr(), "");
    EXPECT_EQ(blog.Stdout(), "");
  }
}

TEST_F(Startup, SettingsFailuresEndWithOneFatalLine) {
  // The settings themselves are good here, so the path given to -config is the only thing that can
  // fail.
  auto missing = RunToExit(Settings(), {"-config", "/nonexistent"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(IsOneLogLine(missing.err, "open /nonexistent: No such file or directory"));

  auto settings = Settings();
  // The expected text is about reading a line, so the run must end while the settings are read,
  // before the database gets to judge the name.
  settings["DB_NAME"] = std::string(70000, 'x');
  auto too_long = RunToExit(settings);
  EXPECT_EQ(too_long.status, 1);
  EXPECT_TRUE(IsOneLogLine(too_long.err, "read .*: line too long"));

  // Each row spoils one key. The first has a valid address before the bad entry, and the message
  // must quote just "proxy.local", without the blank after the comma. A pattern ending in ".*"
  // leaves the reason open but still demands the key and a single line.
  const struct {
    const char* key;
    const char* value;
    const char* pattern;
  } malformed[] = {
      {"TRUSTED_PROXIES", "10.0.0.1, proxy.local",
       "TRUSTED_PROXIES: not an IP address or CIDR range: \"proxy\\.local\""},
      {"TRUSTED_PROXIES", "10.0.0.0/40", "TRUSTED_PROXIES: .*"},
      {"ADMIN_MAX_FAILURES", "ten", "ADMIN_MAX_FAILURES: .*"},
      {"ADMIN_LOCK_MINUTES", "-1", "ADMIN_LOCK_MINUTES: .*"},
      {"SITE_URL", "ftp://blog.example",
       "SITE_URL \"ftp://blog\\.example\": must begin with http:// or https://"},
      {"SITE_URL", "https://blog.example/\"><x>", "SITE_URL .*"},
  };
  for (const auto& c : malformed) {
    auto bad = Settings();
    bad[c.key] = c.value;
    auto outcome = RunToExit(bad);
    EXPECT_EQ(outcome.status, 1) << c.key << "=" << c.value;
    EXPECT_TRUE(IsOneLogLine(outcome.err, c.pattern)) << c.key << "=" << c.value;
  }
}

TEST_F(Startup, MalformedMailRateEndsWithOneFatalLine) {
  auto settings = Settings();
  settings["MAIL_RATE_PER_MINUTE"] = "ten";
  auto outcome = RunToExit(settings);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(IsOneLogLine(outcome.err, "MAIL_RATE_PER_MINUTE: not a whole number of zero or more: \"ten\""));
  // The process has exited by now, so this shows that nothing was left behind accepting on the
  // port.
  EXPECT_FALSE(testsupport::Accepts(port_));
}

TEST_F(Startup, OptionsHelpAndErrors) {
  // Help that was asked for exits with 0, a usage error with 2: an unknown option, or -config
  // without its value. Either way the usage text goes to standard error and standard output stays
  // empty.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{"-h"}, 0}, {{"-help"}, 0}, {{"--help"}, 0}, {{"-nope"}, 2}, {{"-config"}, 2}};
  for (const auto& c : cases) {
    auto outcome = RunToExit(Settings(), c.args);
    EXPECT_EQ(outcome.status, c.status) << c.args[0];
    EXPECT_NE(outcome.err.find("-config string"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
}

TEST_F(Startup, DatabaseFailuresEndWithTheClientsText) {
  const struct {
    const char* name;
    const char* key;
    // A string that owns its text, unlike the other columns, because the closed port's number is
    // computed and a pointer into that temporary would dangle.
    std::string value;
    const char* pattern;
  } cases[] = {
      {"closed port", "DB_PORT", std::to_string(testsupport::FreePort()),
       ".*(Can't connect|Connection refused).*"},
      {"wrong password", "DB_PASSWORD", "wrong", ".*Access denied.*"},
      {"unknown database", "DB_NAME", "no_such_db", ".*Unknown database 'no_such_db'.*"},
  };
  for (const auto& c : cases) {
    auto settings = Settings();
    settings[c.key] = c.value;
    auto outcome = RunToExit(settings);
    EXPECT_EQ(outcome.status, 1) << c.name;
    EXPECT_TRUE(IsOneLogLine(outcome.err, c.pattern)) << c.name;
    EXPECT_FALSE(testsupport::Accepts(port_)) << c.name;
  }
}

// The expected line is put together from the row: CACHE_MAX_MB with "64MB" must give
// `CACHE_MAX_MB: not a whole number of zero or more: "64MB"`. These parts enter the regular
// expression unescaped, so a new row with characters such as "+" or "(" would need escaping.
TEST_F(Startup, MalformedCacheAndPoolLimitsEndWithOneFatalLine) {
  const struct {
    const char* key;
    const char* value;
    const char* accepts;
  } cases[] = {{"CACHE_MAX_MB", "64MB", "a whole number of zero or more"},
               {"DB_MAX_OPEN_CONNS", "-5", "a whole number of zero or more"},
               {"CACHE_CHECK_SECONDS", "5s", "a whole number from 0 to 86400"}};
  for (const auto& c : cases) {
    auto settings = Settings();
    settings[c.key] = c.value;
    auto outcome = RunToExit(settings);
    EXPECT_EQ(outcome.status, 1) << c.key;
    EXPECT_TRUE(
        IsOneLogLine(outcome.err, std::string(c.key) + ": not " + c.accepts + ": \"" + c.value + "\""))
        << c.key;
    EXPECT_FALSE(testsupport::Accepts(port_)) << c.key;
  }
}

TEST_F(Startup, ListenFailuresEndWithOneFatalLine) {
  auto settings = Settings();
  settings["APP_PORT"] = " " + std::to_string(port_);  // the blank is kept and does not resolve
  auto blank = RunToExit(settings);
  EXPECT_EQ(blank.status, 1);
  EXPECT_TRUE(IsOneLogLine(blank.err, ".+"));

  // A port someone else listens on.
  int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the address is INADDR_ANY and the holder takes the port on every local IPv4
  // address.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Listening matters, not just binding: on Linux a server that sets SO_REUSEADDR can bind a port
  // whose other holder set it too and isn't listening.
  ASSERT_EQ(::listen(holder, 1), 0);
  // Runs to its end while the holder is still open; closing it earlier would free the port.
  auto in_use = RunToExit(Settings());
  ::close(holder);
  EXPECT_EQ(in_use.status, 1);
  EXPECT_TRUE(IsOneLogLine(in_use.err, ".*[Aa]ddress already in use.*"));
}

}  // namespace
