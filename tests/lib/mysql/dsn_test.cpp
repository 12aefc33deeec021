/*
 * Checks how a DSN of the form user:password@tcp(host:port)/database is split into a Config, and
 * which texts are refused. Parsing needs no server. The last test passes DSNs through the Open
 * overload that takes a driver name, where parse errors come back before a pool exists.
 */
#include "lib/mysql/dsn.h"

#include <gtest/gtest.h>

#include "lib/mysql/db.h"

namespace {

using mysql::Config;

struct DsnCase {
  const char* dsn;
  Config want;
};

// A host without a colon gets port 3306, but a colon with nothing after it gives port 0. IPv6
// addresses lose their brackets, which are needed to tell the address's colons from the port's.
TEST(ParseDSN, ReadsTheFiveParts) {
  const DsnCase cases[] = {
      {"user:pw@tcp(db.local:3307)/blog", {"user", "pw", "db.local", 3307, "blog"}},
      {":@tcp(:)/", {"", "", "", 0, ""}},
      {"user@tcp(h:1)/d", {"user", "", "h", 1, "d"}},
      {"tcp(h:2)/d", {"", "", "h", 2, "d"}},
      {"u:pw@tcp(h)/d", {"u", "pw", "h", 3306, "d"}},
      {"u:pw@tcp([::1]:3306)/d", {"u", "pw", "::1", 3306, "d"}},
      {"u:pw@tcp([::1])/d", {"u", "pw", "::1", 3306, "d"}},
      // The password runs to the last "@tcp(" and may hold the syntax's own characters.
      {"u:p:a@s/s)w@tcp(h:1)/d", {"u", "p:a@s/s)w", "h", 1, "d"}},
      {"u:p@tcp(x@tcp(h:1)/d", {"u", "p@tcp(x", "h", 1, "d"}},
      // The database name is everything after ")/": no options are read.
      {"u:p@tcp(h:1)/d?x=1/y", {"u", "p", "h", 1, "d?x=1/y"}},
      // Spaces are kept and change what is connected to.
      {" u : p @tcp( h:1)/ d ", {" u ", " p ", " h", 1, " d "}},
      {"u:p@tcp(h:65535)/d", {"u", "p", "h", 65535, "d"}},
  };
  for (const auto& c : cases) {
    auto got = mysql::ParseDSN(c.dsn);
    // The message names the DSN because the loop stops at the first one that fails to parse.
    ASSERT_TRUE(got) << c.dsn << ": " << got.error().Text();
    EXPECT_EQ(got->User, c.want.User) << c.dsn;
    EXPECT_EQ(got->Password, c.want.Password) << c.dsn;
    EXPECT_EQ(got->Host, c.want.Host) << c.dsn;
    EXPECT_EQ(got->Port, c.want.Port) << c.dsn;
    EXPECT_EQ(got->DBName, c.want.DBName) << c.dsn;
  }
}

// A written port must be plain digits from 1 to 65535, so 0, 65536 and a leading space fail. Text
// after a closing bracket may only be a colon and a port.
TEST(ParseDSN, RejectsWhatItCannotRead) {
  const char* cases[] = {
      "",
      "user:pw@localhost/db",
      "user:pw@unix(/run/mysqld.sock)/db",
      "user:pw@tcp(h:1)",
      "user:pw@tcp(h:1/db",
      "user:pw@tcp(h:port)/db",
      "user:pw@tcp(h:0)/db",
      "user:pw@tcp(h:65536)/db",
      "user:pw@tcp(h: 3306)/db",
      "user:pw@tcp(h:1:2)/db",
      "user:pw@tcp([::1)/db",
      "user:pw@tcp([::1]x)/db",
  };
  for (const char* dsn : cases) {
    auto got = mysql::ParseDSN(dsn);
    ASSERT_FALSE(got) << dsn;
    EXPECT_TRUE(got.error().Text().starts_with("invalid DSN: ")) << got.error().Text();
  }
  // The explicit length 16 carries the text past its NUL byte. Without it the view would end at
  // "u:p", which fails for lack of "@tcp(" and would prove nothing about the NUL.
  auto nul = mysql::ParseDSN(std::string_view("u:p\0w@tcp(h:1)/d", 16));
  EXPECT_FALSE(nul);
}

TEST(Open, KnowsOnlyTheMysqlDriver) {
  auto db = mysql::Open("postgres", "u:p@tcp(h:1)/d");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().Text(), "sql: unknown driver \"postgres\"");
  // A malformed DSN fails in Open itself, unlike an unreachable address.
  EXPECT_FALSE(mysql::Open("mysql", "not a dsn"));
  // Opening connects to nothing: an unreachable address is found by Ping.
  EXPECT_TRUE(mysql::Open("mysql", "u:p@tcp(127.0.0.1:1)/d"));
}

}  // namespace
