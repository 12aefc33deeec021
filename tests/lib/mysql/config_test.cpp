/*
 * Checks how mysql::Open treats a Config when no server can answer. Open rejects text it cannot
 * pass on but makes no connection, so a bad address or a missing port comes to light at the first
 * Ping.
 */
#include "lib/mysql/config.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/mysql/db.h"

namespace {

using namespace std::string_literals;

TEST(Open, ConnectsToNothingYet) {
  // Nothing listens on port 1: only a ping or a statement would find out.
  auto db = mysql::Open({"u", "p", "127.0.0.1", 1, "d"});
  ASSERT_TRUE(db) << db.error().Text();
  EXPECT_EQ((*db)->GetStats().Connects, 0u);
}

// The s suffix makes a std::string that keeps the NUL byte; a plain literal would be cut there and
// the case would test nothing.
TEST(Open, RejectsANulByteInAnyText) {
  const struct {
    mysql::Config config;
    const char* want;
  } cases[] = {
      {{"u\0x"s, "p", "h", 1, "d"}, "sql: the connection's user holds a NUL byte"},
      {{"u", "p\0"s, "h", 1, "d"}, "sql: the connection's password holds a NUL byte"},
      {{"u", "p", "\0h"s, 1, "d"}, "sql: the connection's host holds a NUL byte"},
      {{"u", "p", "h", 1, "d\0"s}, "sql: the connection's database name holds a NUL byte"},
  };
  for (const auto& c : cases) {
    auto db = mysql::Open(c.config);
    ASSERT_FALSE(db) << c.want;
    EXPECT_EQ(db.error().Text(), c.want);
  }
}

TEST(Open, AMissingPortFailsAtTheFirstConnectionWithItsOwnText) {
  auto db = mysql::Open({"", "", "", 0, ""});
  ASSERT_TRUE(db) << db.error().Text();
  auto ping = (*db)->Ping(context::Background());
  ASSERT_FALSE(ping);
  EXPECT_EQ(ping.error().Text(),
            "Can't connect to server on 'localhost': the connection settings give no port");
  // The failed attempt must not stay counted as an open connection.
  EXPECT_EQ((*db)->GetStats().Open, 0u);
}

}  // namespace
