/*
 * Writes small settings files to a temporary path, reads them back through env::ReadFile and
 * checks either the record or the exact error. The SettingsFile fixture owns that path: Write
 * replaces its contents, so a test can go through many cases in turn, and TearDown removes it. The
 * first tests cover how a line is cut into key and value, the later ones what each typed setting
 * accepts. The registry test needs no file and walks the declared settings themselves.
 */
#include "internal/services/env/env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "lib/settings/record.h"

namespace {

// Settings as the record exposes them, for comparing whole records.
struct Fields {
  // Each member has a default, so a case names just the fields it expects to be set, and {} stands
  // for a file that set none of them.
  std::string app_port{}, db_host{}, db_name{}, static_version{}, admin_user{};
  bool ga = false;
  friend bool operator==(const Fields&, const Fields&) = default;
  // Lets a failed EXPECT_EQ print the fields; the quotes make a kept leading blank visible.
  friend std::ostream& operator<<(std::ostream& os, const Fields& f) {
    return os << "{port='" << f.app_port << "' host='" << f.db_host << "' name='" << f.db_name
              << "' version='" << f.static_version << "' admin='" << f.admin_user << "' ga=" << f.ga << "}";
  }
};

// The values are matched to the members of Fields by position. Five of them are strings in a row,
// so reordering either list alone would still compile and compare the wrong settings.
Fields Read(const interfaces::IEnv& e) {
  return {e.GetAppPort(),       e.GetDBHost(),    e.GetDBName(),
          e.GetStaticVersion(), e.GetAdminUser(), e.IsGAEnabled()};
}

class SettingsFile : public ::testing::Test {
 protected:
  // The temporary stream is destroyed at the end of its statement, which flushes and closes the
  // file before the path is handed to ReadFile. Opening it truncates, so each call starts from an
  // empty file. Binary mode keeps "\r\n" as written for the line-end case.
  std::string Write(const std::string& contents) {
    std::ofstream(path_, std::ios::binary) << contents;
    return path_.string();
  }
  // The process id keeps test processes that run at the same time from overwriting each other's
  // file.
  std::filesystem::path path_ =
      std::filesystem::temp_directory_path() / ("env_test_" + std::to_string(::getpid()) + ".env");
  // remove() does not fail on a file that is not there, so a test that never calls Write ends
  // normally too.
  void TearDown() override { std::filesystem::remove(path_); }
};

struct Case {
  const char* name;
  std::string contents;
  Fields want;
};

// The cases pin the order of the steps: blanks are trimmed from the whole line, then it is cut at
// its first "=", and neither half is trimmed again. So "GA_ENABLED=true   " turns the flag on but
// "GA_ENABLED= true" does not, and "APP_PORT = 8080" yields the key "APP_PORT " with a blank,
// which matches no setting. Unknown keys and lines without "=" are passed over without an error. A
// byte-order mark is not a blank, so it stays glued to the first key.
TEST_F(SettingsFile, ReadsLinesIntoFields) {
  const Case cases[] = {
      {"plain", "APP_PORT=8080\nDB_HOST=db\n", {.app_port = "8080", .db_host = "db"}},
      {"key with trailing space is unknown", "APP_PORT = 8080\n", {}},
      {"value keeps its leading space", "APP_PORT= 8080\n", {.app_port = " 8080"}},
      {"value keeps every later =", "STATIC_VERSION=1.2=beta\n", {.static_version = "1.2=beta"}},
      {"Base64 padding kept", "DB_NAME=YWJjZA==\n", {.db_name = "YWJjZA=="}},
      {"value of only =", "DB_NAME==\n", {.db_name = "="}},
      {"GA true", "GA_ENABLED=true\n", {.ga = true}},
      {"GA True", "GA_ENABLED=True\n", {}},
      {"GA 1", "GA_ENABLED=1\n", {}},
      {"GA leading space", "GA_ENABLED= true\n", {}},
      {"GA empty", "GA_ENABLED=\n", {}},
      {"GA trailing blanks trimmed with the line", "GA_ENABLED=true   \n", {.ga = true}},
      {"GA later value wins", "GA_ENABLED=true\nGA_ENABLED=yes\n", {}},
      {"comment after blanks", "   # APP_PORT=1\n", {}},
      {"hash inside a value", "APP_PORT=8080 # port\n", {.app_port = "8080 # port"}},
      {"quotes kept", "DB_NAME=\"blog\"\n", {.db_name = "\"blog\""}},
      {"empty key ignored", "=8080\n", {}},
      {"line without = ignored", "APP_PORT\n", {}},
      {"empty value resets", "DB_NAME=blog\nDB_NAME=\n", {}},
      {"later duplicate wins", "ADMIN_USER=a\nADMIN_USER=b\n", {.admin_user = "b"}},
      {"byte-order mark spoils the first key",
       "\xEF\xBB\xBF"
       "APP_PORT=1\nDB_HOST=h\n",
       {.db_host = "h"}},
      {"CRLF line ends", "APP_PORT=1\r\nDB_HOST=h\r\n", {.app_port = "1", .db_host = "h"}},
      {"last line without line feed", "APP_PORT=1", {.app_port = "1"}},
      {"unicode blanks trimmed",
       "\xC2\xA0"
       "APP_PORT=1\xE3\x80\x80\n",
       {.app_port = "1"}},
      {"keys are case-sensitive", "app_port=1\n", {}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    auto got = env::ReadFile(Write(c.contents));
    ASSERT_TRUE(got) << c.name << ": " << got.error().Text();
    EXPECT_EQ(Read(**got), c.want) << c.name;
  }
}

TEST_F(SettingsFile, LineLengthLimit) {
  // "DB_NAME=" takes 8 bytes, which leaves 65527 for the value and makes the line exactly 65535
  // bytes, not counting its line feed.
  const std::string max_value(std::size_t{65535} - std::string("DB_NAME=").size(), 'x');
  // The second line shows that reading goes on normally after a line of the greatest length.
  auto at_limit = env::ReadFile(Write("DB_NAME=" + max_value + "\nAPP_PORT=1\n"));
  ASSERT_TRUE(at_limit) << at_limit.error().Text();
  EXPECT_EQ((*at_limit)->GetDBName(), max_value);
  EXPECT_EQ((*at_limit)->GetAppPort(), "1");

  // One more byte makes 65536. The whole read fails, although the line before it was good; no
  // partial record comes back.
  auto over = env::ReadFile(Write("APP_PORT=1\nDB_NAME=" + max_value + "x\n"));
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().Text().find("too long"), std::string::npos) << over.error().Text();
}

// Only the first "=" separates key from value, so those inside or at the end of a password belong
// to it.
TEST_F(SettingsFile, PasswordKeepsItsEqualsSigns) {
  auto got = env::ReadFile(Write("ADMIN_PASSWORD=abc=def\nDB_PASSWORD=c2VjcmV0=\n"));
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ((*got)->GetAdminPassword(), "abc=def");
  EXPECT_EQ((*got)->GetDBPassword(), "c2VjcmV0=");
}

// The fourteen texts read from the file come back exactly as cut from their
// line, whatever they hold.
TEST_F(SettingsFile, TheFourteenTextsAreKeptExactly) {
  const struct {
    const char* key;
    // A pointer to the getter lets one loop check each key against its own accessor; it is called
    // below as (record.*get)().
    const std::string& (interfaces::IEnv::*get)() const;
  } texts[] = {
      {"APP_PORT", &interfaces::IEnv::GetAppPort},
      {"DB_HOST", &interfaces::IEnv::GetDBHost},
      {"DB_PORT", &interfaces::IEnv::GetDBPort},
      {"DB_NAME", &interfaces::IEnv::GetDBName},
      {"DB_USER", &interfaces::IEnv::GetDBUser},
      {"DB_PASSWORD", &interfaces::IEnv::GetDBPassword},
      {"SMTP_HOST", &interfaces::IEnv::GetSMTPHost},
      {"SMTP_PORT", &interfaces::IEnv::GetSMTPPort},
      {"SMTP_USER", &interfaces::IEnv::GetSMTPUser},
      {"SMTP_PASSWORD", &interfaces::IEnv::GetSMTPPassword},
      {"STATIC_VERSION", &interfaces::IEnv::GetStaticVersion},
      {"ADMIN_EMAIL", &interfaces::IEnv::GetAdminEmail},
      {"ADMIN_USER", &interfaces::IEnv::GetAdminUser},
      {"ADMIN_PASSWORD", &interfaces::IEnv::GetAdminPassword},
  };
  // Holds what a reader might be tempted to interpret: quotes, a second "=", a "#", blanks at both
  // ends and a number too large for 64 bits. The "z" added when it is written protects the final
  // blank, which would otherwise be trimmed with the line.
  const std::string value = " \"-1\" x=y # 99999999999999999999 ";
  for (const auto& t : texts) {
    auto got = env::ReadFile(Write(std::string(t.key) + "=" + value + "z\n"));
    ASSERT_TRUE(got) << t.key << ": " << got.error().Text();
    EXPECT_EQ(((**got).*t.get)(), value + "z") << t.key;
    // For these texts an empty value is simply empty, unlike the typed settings below, where it
    // means the default.
    auto empty = env::ReadFile(Write(std::string(t.key) + "=\n"));
    ASSERT_TRUE(empty) << t.key;
    EXPECT_EQ(((**empty).*t.get)(), "") << t.key;
  }
}

// Every other setting, read from a file line: what its consumer receives, or
// the one line that stops start-up.
TEST_F(SettingsFile, TypedSettingsAreCheckedAsTheyAreRead) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  // The first row writes an empty line, so it shows the defaults. "CACHE_MAX_MB=" falls back to 64
  // as well, whereas "MEDIA_CACHE_MB=0" keeps its 0: empty and zero are different answers. Blanks
  // around a number are accepted, as in "CACHE_MAX_MB= 1 ", and durations arrive as chrono values
  // in the unit their key names.
  const struct {
    const char* line;
    std::function<bool(const env::Settings&)> holds;
  } good[] = {
      {"",
       [](const env::Settings& s) {
         return s.mailRatePerMinute.value == 10 && s.cacheMaxMB.value == 64 &&
                s.cacheCheckSeconds.value == seconds(0) && s.dbMaxOpenConns.value == 64 &&
                s.adminMaxFailures.value == 10 && s.adminLockMinutes.value == minutes(10) &&
                s.trustedProxies.value.Empty() && s.siteURL.value == "https://vellumwick.ru" &&
                s.cspExtra.value.Empty() && s.mediaMaxMB.value == 20 && s.mediaCacheMB.value == 64;
       }},
      {"MEDIA_MAX_MB=1", [](const env::Settings& s) { return s.mediaMaxMB.value == 1; }},
      {"MEDIA_CACHE_MB=0", [](const env::Settings& s) { return s.mediaCacheMB.value == 0; }},
      {"MAIL_RATE_PER_MINUTE=0", [](const env::Settings& s) { return s.mailRatePerMinute.value == 0; }},
      {"CACHE_MAX_MB= 1 ", [](const env::Settings& s) { return s.cacheMaxMB.value == 1; }},
      {"CACHE_MAX_MB=", [](const env::Settings& s) { return s.cacheMaxMB.value == 64; }},
      {"CACHE_CHECK_SECONDS=86400",
       [](const env::Settings& s) { return s.cacheCheckSeconds.value == seconds(86400); }},
      {"DB_MAX_OPEN_CONNS=4", [](const env::Settings& s) { return s.dbMaxOpenConns.value == 4; }},
      {"ADMIN_MAX_FAILURES=3", [](const env::Settings& s) { return s.adminMaxFailures.value == 3; }},
      {"ADMIN_LOCK_MINUTES=1000000",
       [](const env::Settings& s) { return s.adminLockMinutes.value == minutes(1'000'000); }},
      {"TRUSTED_PROXIES=10.0.0.1, 192.168.0.0/16 ::1",
       [](const env::Settings& s) {
         return s.trustedProxies.value.Contains("192.168.3.4") && s.trustedProxies.value.Contains("::1") &&
                !s.trustedProxies.value.Contains("10.0.0.2");
       }},
      {"SITE_URL=https://blog.example/",
       [](const env::Settings& s) { return s.siteURL.value == "https://blog.example"; }},
      {"CSP_EXTRA=img-src http:;  frame-src https://maps.example",
       [](const env::Settings& s) {
         // The two blanks after the semicolon come back as one, so the text is rebuilt from its
         // parsed parts rather than copied.
         return s.cspExtra.value.Text() == "img-src http:; frame-src https://maps.example";
       }},
  };
  for (const auto& c : good) {
    auto got = env::ReadFile(Write(std::string(c.line) + "\n"));
    ASSERT_TRUE(got) << c.line << ": " << got.error().Text();
    EXPECT_TRUE(c.holds((*got)->GetSettings())) << c.line;
  }

  const struct {
    const char* line;
    const char* error;
  } bad[] = {
      {"MAIL_RATE_PER_MINUTE=ten", "MAIL_RATE_PER_MINUTE: not a whole number of zero or more: \"ten\""},
      {"MAIL_RATE_PER_MINUTE=-1", "MAIL_RATE_PER_MINUTE: not a whole number of zero or more: \"-1\""},
      {"MAIL_RATE_PER_MINUTE=5/min", "MAIL_RATE_PER_MINUTE: not a whole number of zero or more: \"5/min\""},
      {"CACHE_MAX_MB=64MB", "CACHE_MAX_MB: not a whole number of zero or more: \"64MB\""},
      {"CACHE_MAX_MB=-1", "CACHE_MAX_MB: not a whole number of zero or more: \"-1\""},
      {"CACHE_CHECK_SECONDS=5s", "CACHE_CHECK_SECONDS: not a whole number from 0 to 86400: \"5s\""},
      {"CACHE_CHECK_SECONDS=86401", "CACHE_CHECK_SECONDS: not a whole number from 0 to 86400: \"86401\""},
      {"DB_MAX_OPEN_CONNS=-5", "DB_MAX_OPEN_CONNS: not a whole number of zero or more: \"-5\""},
      {"ADMIN_MAX_FAILURES=ten", "ADMIN_MAX_FAILURES: not a whole number of zero or more: \"ten\""},
      {"MEDIA_MAX_MB=0", "MEDIA_MAX_MB: not a whole number from 1 to 1024: \"0\""},
      {"MEDIA_CACHE_MB=64MB", "MEDIA_CACHE_MB: not a whole number of zero or more: \"64MB\""},
      {"ADMIN_LOCK_MINUTES=1000001", "ADMIN_LOCK_MINUTES: not a whole number from 0 to 1000000: \"1000001\""},
      {"TRUSTED_PROXIES=10.0.0.1, proxy.local",
       "TRUSTED_PROXIES: not an IP address or CIDR range: \"proxy.local\""},
      {"TRUSTED_PROXIES=10.0.0.0/40", "TRUSTED_PROXIES: not an IP address or CIDR range: \"10.0.0.0/40\""},
      {"SITE_URL=ftp://blog.example", "SITE_URL \"ftp://blog.example\": must begin with http:// or https://"},
      // A comma would start a second policy, which could only narrow the first.
      {"CSP_EXTRA=img-src https:, script-src *", "CSP_EXTRA: not a source: \"https:,\""},
  };
  for (const auto& c : bad) {
    // Also when a later line would set a good value: the malformed line is the mistake.
    const std::string key = std::string(c.line).substr(0, std::string(c.line).find('='));
    // For "MEDIA_MAX_MB=0" the file holds that line and then "MEDIA_MAX_MB=". The second line
    // alone would be accepted as the default, yet it must not hide the first.
    auto got = env::ReadFile(Write(std::string(c.line) + "\n" + key + "=\n"));
    ASSERT_FALSE(got) << c.line;
    EXPECT_EQ(got.error().Text(), c.error);
  }
}

// The declarations themselves: one member per key, each documented, each
// default one its own kind accepts.
TEST(Registry, EveryKeyOnceWithHelpAndAnAcceptedDefault) {
  std::set<std::string_view> keys;
  // insert() reports false in .second when the key is already in the set, which is how a double
  // declaration shows.
  for (const auto& row : settings::Rows(env::Settings{})) {
    EXPECT_TRUE(keys.insert(row.key).second) << row.key << " is declared twice";
    EXPECT_FALSE(row.help.empty()) << row.key;
    EXPECT_EQ(row.help.find('\n'), std::string_view::npos) << row.key;
    // An empty value means the default, so every kind must take it.
    env::env record;
    // A new record each time, so one key's result cannot depend on another's.
    auto empty = record.set(row.key, "");
    EXPECT_TRUE(empty) << row.key << ": " << empty.error().Text();
  }
  env::Settings all;
  // The settings have different types, so the lambda is compiled once for each type and the block
  // is dropped for those without Range(). A range of 1 to 1024 with a default of 20 passes as 1 <=
  // 20 <= 1024; a default outside its range would be a value the same setting refuses when it is
  // written out.
  settings::ForEach(all, [](auto& setting) {
    if constexpr (requires { setting.Range(); }) {
      const settings::Bounds& range = setting.Range();
      EXPECT_LE(range.min, range.fallback) << setting.Key();
      EXPECT_LE(range.fallback, range.max) << setting.Key();
    }
  });
}

// A missing file is an error of its own and not an empty record, so a mistyped path cannot pass
// for a file of defaults. The text joins the operation, the path and the system's message.
TEST_F(SettingsFile, MissingFileIsOpenError) {
  auto got = env::ReadFile("/nonexistent/settings.env");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "open /nonexistent/settings.env: No such file or directory");
}

}  // namespace
