#include "internal/services/env/env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Settings as the record exposes them, for comparing whole records.
struct Fields {
  std::string app_port{}, db_host{}, db_name{}, static_version{}, admin_user{};
  bool ga = false;
  friend bool operator==(const Fields&, const Fields&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Fields& f) {
    return os << "{port='" << f.app_port << "' host='" << f.db_host << "' name='" << f.db_name
              << "' version='" << f.static_version << "' admin='" << f.admin_user << "' ga=" << f.ga << "}";
  }
};

Fields Read(const interfaces::IEnv& e) {
  return {e.GetAppPort(),       e.GetDBHost(),    e.GetDBName(),
          e.GetStaticVersion(), e.GetAdminUser(), e.IsGAEnabled()};
}

class SettingsFile : public ::testing::Test {
 protected:
  std::string Write(const std::string& contents) {
    std::ofstream(path_, std::ios::binary) << contents;
    return path_.string();
  }
  std::filesystem::path path_ =
      std::filesystem::temp_directory_path() / ("env_test_" + std::to_string(::getpid()) + ".env");
  void TearDown() override { std::filesystem::remove(path_); }
};

struct Case {
  const char* name;
  std::string contents;
  Fields want;
};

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
  const std::string max_value(std::size_t{65535} - std::string("DB_NAME=").size(), 'x');
  auto at_limit = env::ReadFile(Write("DB_NAME=" + max_value + "\nAPP_PORT=1\n"));
  ASSERT_TRUE(at_limit) << at_limit.error().Text();
  EXPECT_EQ((*at_limit)->GetDBName(), max_value);
  EXPECT_EQ((*at_limit)->GetAppPort(), "1");

  auto over = env::ReadFile(Write("APP_PORT=1\nDB_NAME=" + max_value + "x\n"));
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().Text().find("too long"), std::string::npos) << over.error().Text();
}

TEST_F(SettingsFile, PasswordKeepsItsEqualsSigns) {
  auto got = env::ReadFile(Write("ADMIN_PASSWORD=abc=def\nDB_PASSWORD=c2VjcmV0=\n"));
  ASSERT_TRUE(got) << got.error().Text();
  EXPECT_EQ((*got)->GetAdminPassword(), "abc=def");
  EXPECT_EQ((*got)->GetDBPassword(), "c2VjcmV0=");
}

TEST(Count, ReadsWholeNumbersOrFallsBack) {
  struct {
    const char* text;
    std::int64_t want;
  } good[] = {{"", 7}, {"  ", 7}, {"0", 0}, {"10", 10}, {" 64 ", 64}};
  for (const auto& c : good) {
    auto got = env::Count("KEY", c.text, 7);
    ASSERT_TRUE(got) << c.text << ": " << got.error().Text();
    EXPECT_EQ(*got, c.want) << c.text;
  }
  for (const char* bad : {"-1", "ten", "1.5", "10 MB", "99999999999999999999"}) {
    auto got = env::Count("KEY", bad, 7);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().Text().rfind("KEY: ", 0), 0u) << got.error().Text();
  }
}

TEST_F(SettingsFile, MissingFileIsOpenError) {
  auto got = env::ReadFile("/nonexistent/settings.env");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(), "open /nonexistent/settings.env: No such file or directory");
}

}  // namespace
