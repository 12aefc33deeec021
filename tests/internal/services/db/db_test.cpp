/*
 * Runs db::Init against the MariaDB server behind the fixture, then checks the functions that turn
 * settings into connection and pool options, which need no server. The tests that connect start
 * from Env(), which copies the fixture's database values into a record; the failing cases alter
 * such a copy before calling Init. The later tests fill their records by hand and compare the
 * mysql::Config or mysql::Options that comes back.
 */
#include "internal/services/db/db.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "internal/services/env/env.h"
#include "tests/support/mariadb/mariadb.h"

namespace {

class InitTest : public testsupport::mariadb::DatabaseTest {
 protected:
  // Settings with only the five database values filled in.
  env::env Env() const {
    env::env e;
    e.set("DB_USER", settings().User);
    e.set("DB_PASSWORD", settings().Password);
    e.set("DB_HOST", settings().Host);
    e.set("DB_PORT", settings().Port);
    e.set("DB_NAME", settings().Name);
    return e;
  }
};

TEST_F(InitTest, OpensAndPingsThePool) {
  auto pool = db::Init(Env());
  ASSERT_TRUE(pool) << pool.error().Text();
  // Init has already connected by the time it returns, so one connection is open before the first
  // query.
  EXPECT_EQ((*pool)->GetStats().Open, 1u);
  std::string database;
  ASSERT_TRUE((*pool)->QueryRow(context::Background(), "SELECT DATABASE()").Scan(database));
  EXPECT_EQ(database, settings().Name);
}

TEST_F(InitTest, FailsWithTheClientsOwnError) {
  const struct {
    const char* what;
    void (*change)(env::env&);
    std::string want;  // the whole text, or its start when it ends in "..."
  } cases[] = {
      {"closed port", [](env::env& e) { e.set("DB_PORT", "1"); },
       "Can't connect to server on '127.0.0.1' (..."},
      {"wrong password", [](env::env& e) { e.set("DB_PASSWORD", e.GetDBPassword() + "x"); },
       "Access denied for user 'blog_test'@'127.0.0.1' (using password: YES)"},
      {"unknown database", [](env::env& e) { e.set("DB_NAME", "nope"); }, "Unknown database 'nope'"},
      {"space before the host", [](env::env& e) { e.set("DB_HOST", " " + e.GetDBHost()); },
       "Unknown server host ' 127.0.0.1'..."},
      {"all five empty", [](env::env& e) { e = env::env{}; },
       "Can't connect to server on 'localhost': the connection settings give no port"},
      {"port that is not a number", [](env::env& e) { e.set("DB_PORT", "33o6"); },
       "DB_PORT: not a port number from 1 to 65535: \"33o6\""},
      {"port with a blank", [](env::env& e) { e.set("DB_PORT", " " + e.GetDBPort()); },
       "DB_PORT: not a port number from 1 to 65535: \" ..."},
      {"port out of range", [](env::env& e) { e.set("DB_PORT", "65536"); },
       "DB_PORT: not a port number from 1 to 65535: \"65536\""},
      {"NUL byte in the password", [](env::env& e) { e.set("DB_PASSWORD", std::string("p\0w", 3)); },
       "sql: the connection's password holds a NUL byte"},
  };
  for (const auto& c : cases) {
    // A fresh record per case keeps one case's change out of the next.
    env::env settings = Env();
    c.change(settings);
    auto pool = db::Init(settings);
    ASSERT_FALSE(pool) << c.what;
    const std::string& got = pool.error().Text();
    if (c.want.ends_with("...")) {
      EXPECT_TRUE(got.starts_with(c.want.substr(0, c.want.size() - 3))) << c.what << ": " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.what;
    }
  }
}

// Blanks and characters with a meaning in URLs, as in "p:@/)w" and "blog?x=1", arrive unchanged in
// their own fields. Two values are converted: "[::1]" loses its brackets, and the port text
// becomes a number, with an empty port giving 0. That 0 is accepted here; Init is what refuses it,
// as the "all five empty" case shows.
TEST(ConnectionConfig, TakesTheFiveSettingsAsTheyAre) {
  const struct {
    const char* host;
    const char* port;
    mysql::Config want;
  } cases[] = {
      {"db.local", "3307", {" u ", "p:@/)w", "db.local", 3307, "blog?x=1"}},
      {" 127.0.0.1", "1", {" u ", "p:@/)w", " 127.0.0.1", 1, "blog?x=1"}},
      {"[::1]", "65535", {" u ", "p:@/)w", "::1", 65535, "blog?x=1"}},
      {"", "", {" u ", "p:@/)w", "", 0, "blog?x=1"}},
  };
  for (const auto& c : cases) {
    env::env settings;
    settings.set("DB_USER", " u ");
    settings.set("DB_PASSWORD", "p:@/)w");
    settings.set("DB_HOST", c.host);
    settings.set("DB_PORT", c.port);
    settings.set("DB_NAME", "blog?x=1");
    auto config = db::ConnectionConfig(settings);
    ASSERT_TRUE(config) << config.error().Text();
    EXPECT_EQ(*config, c.want) << c.host << " " << c.port;
  }
}

// An empty setting means the default of 64, while "0" is a value of its own that lifts the cap.
// The idle limit and the read timeout stay the same in all three cases.
TEST(PoolOptions, DBMaxOpenConnsCapsThePool) {
  const struct {
    const char* setting;
    std::size_t cap;  // 0: no cap
  } cases[] = {{"", 64}, {"3", 3}, {"0", 0}};
  for (const auto& c : cases) {
    env::env settings;
    ASSERT_TRUE(settings.set("DB_MAX_OPEN_CONNS", c.setting));
    const mysql::Options options = db::PoolOptions(settings);
    EXPECT_EQ(options.MaxOpenConns, c.cap) << '"' << c.setting << '"';
    EXPECT_EQ(options.MaxIdleConns, 2u);
    EXPECT_EQ(options.ReadTimeout, std::chrono::seconds(30));
  }
}

}  // namespace
