#include "internal/services/db/db.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/mariadb/mariadb.h"

namespace {

// Settings with only the five database values filled in.
class FakeEnv final : public interfaces::IEnv {
 public:
  std::string user, password, host, port, name, none;

  const std::string& GetAdminEmail() const override { return none; }
  const std::string& GetAdminPassword() const override { return none; }
  const std::string& GetAdminUser() const override { return none; }
  const std::string& GetAppPort() const override { return none; }
  const std::string& GetDBHost() const override { return host; }
  const std::string& GetDBName() const override { return name; }
  const std::string& GetDBPassword() const override { return password; }
  const std::string& GetDBPort() const override { return port; }
  const std::string& GetDBUser() const override { return user; }
  const std::string& GetSMTPHost() const override { return none; }
  const std::string& GetSMTPPassword() const override { return none; }
  const std::string& GetSMTPPort() const override { return none; }
  const std::string& GetSMTPUser() const override { return none; }
  const std::string& GetStaticVersion() const override { return none; }
  bool IsGAEnabled() const override { return false; }
};

class InitTest : public testsupport::mariadb::DatabaseTest {
 protected:
  FakeEnv Env() const {
    FakeEnv env;
    env.user = settings().User;
    env.password = settings().Password;
    env.host = settings().Host;
    env.port = settings().Port;
    env.name = settings().Name;
    return env;
  }
};

TEST_F(InitTest, OpensAndPingsThePool) {
  auto pool = db::Init(Env());
  ASSERT_TRUE(pool) << pool.error().Text();
  EXPECT_EQ((*pool)->GetStats().Open, 1u);
  std::string database;
  ASSERT_TRUE((*pool)->QueryRow(context::Background(), "SELECT DATABASE()").Scan(database));
  EXPECT_EQ(database, settings().Name);
}

TEST_F(InitTest, FailsWithTheClientsOwnError) {
  const struct {
    const char* what;
    void (*change)(FakeEnv&);
    std::string want;  // the whole text, or its start when it ends in "..."
  } cases[] = {
      {"closed port", [](FakeEnv& e) { e.port = "1"; }, "Can't connect to server on '127.0.0.1' (..."},
      {"wrong password", [](FakeEnv& e) { e.password += "x"; },
       "Access denied for user 'blog_test'@'127.0.0.1' (using password: YES)"},
      {"unknown database", [](FakeEnv& e) { e.name = "nope"; }, "Unknown database 'nope'"},
      {"space before the host", [](FakeEnv& e) { e.host = " " + e.host; },
       "Unknown server host ' 127.0.0.1'..."},
      {"all five empty", [](FakeEnv& e) { e = FakeEnv{}; },
       "Can't connect to server on 'localhost': the data source gives no port"},
      {"port the string cannot hold", [](FakeEnv& e) { e.port = "33o6"; },
       "invalid DSN: port \"33o6\" is not a number from 1 to 65535"},
  };
  for (const auto& c : cases) {
    FakeEnv env = Env();
    c.change(env);
    auto pool = db::Init(env);
    ASSERT_FALSE(pool) << c.what;
    const std::string& got = pool.error().Text();
    if (c.want.ends_with("...")) {
      EXPECT_TRUE(got.starts_with(c.want.substr(0, c.want.size() - 3))) << c.what << ": " << got;
    } else {
      EXPECT_EQ(got, c.want) << c.what;
    }
  }
}

}  // namespace
