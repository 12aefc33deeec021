#pragma once

// A throwaway MariaDB server for tests: one per test binary, started on first
// use (mariadbd on a free 127.0.0.1 port, fresh temporary data directory, a
// user with a random password, db/schema.sql loaded and db/migrations
// applied, as the server finds a database after its start) and killed and removed
// when the process exits. Call Start first from the main thread (a test's
// SetUp); the server is tied to the thread that started it.
//
//   auto db = testsupport::mariadb::Start();
//   ASSERT_TRUE(db) << db.error().Text();
//   auto pool = mysql::Open(db->MysqlConfig());
//
// Or derive the test fixture from testsupport::mariadb::DatabaseTest, which
// does the same and gives every test a fresh database.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/context/context.h"
#include "lib/error/error.h"
#include "lib/mysql/config.h"
#include "lib/mysql/db.h"

namespace testsupport::mariadb {

// The five connection settings of the test database.
struct Settings {
  std::string Host;      // "127.0.0.1"
  std::string Port;      // decimal, e.g. "40123"
  std::string User;      // has every privilege on the server
  std::string Password;  // random per server
  std::string Name;      // the test database

  // The same, as lib/mysql takes them.
  mysql::Config MysqlConfig() const;
};

// Starts the server on the first call and returns its settings. When it
// cannot start, this and every later call return the reason; tests fail
// with it (ASSERT_TRUE(...) << error.Text()) and are never skipped.
error::Expected<Settings> Start();

// The process id of the running server, or -1 before Start succeeded. Tests
// that simulate a hung server stop it with SIGSTOP and resume it with SIGCONT.
pid_t ServerPid();

// Drops the test database and creates it again from db/schema.sql with
// db/migrations applied: empty tables as the server runs on them.
// Connections keep working across it.
error::Expected<void> ResetSchema();

// The same from db/schema.sql alone: the tables of a database that no
// migration has reached yet.
error::Expected<void> ResetBaseSchema();

// Runs SQL in the test database as the test user. Several statements
// separated by ";" are allowed; the first failing one ends the run with the
// server's error text.
error::Expected<void> Exec(std::string_view sql);

// Runs one query in the test database on a connection of its own and reads
// back the single integer it returns (a COUNT(*), say); no row, NULL or more
// than one value is an error.
error::Expected<std::int64_t> QueryInt(std::string_view sql);

// A fixture whose every test starts with the server running and a fresh,
// migrated database (ResetSchema); settings() are its connection settings.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override;
  const Settings& settings() const { return settings_; }
  // Runs SQL like Exec; a failure fails the test with the server's text
  // (wrap in ASSERT_NO_FATAL_FAILURE to stop the test there).
  void Sql(std::string_view sql);
  // QueryInt's number; a failure fails the test with its text and reads -1.
  std::int64_t SqlInt(std::string_view sql);

 private:
  Settings settings_;
};

// DatabaseTest with a connection pool over the fresh database for every test.
class PoolTest : public DatabaseTest {
 protected:
  void SetUp() override;

  context::Context ctx = context::Background();
  std::shared_ptr<mysql::DB> db;
};

}  // namespace testsupport::mariadb
