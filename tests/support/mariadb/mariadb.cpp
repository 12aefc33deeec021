/*
 * Runs one MariaDB server for the test process and gives tests a database in a known state. The
 * first Start launches the server, creates the database, loads the schema and applies the
 * migrations; later calls return the remembered outcome. The reset and query helpers call Start
 * themselves, so they work in any order. The fixtures reset the schema before each test, and
 * PoolTest then opens a pool. A mutex guards the shared server state.
 */
#include "tests/support/mariadb/mariadb.h"

#include <mysql.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "lib/migrate/migrate.h"
#include "tests/support/mariadb/server.h"

namespace testsupport::mariadb {
namespace {

constexpr const char* kUser = "blog_test";
constexpr const char* kDatabase = "blog_test";

std::mutex start_mutex;
// Empty until the first Start, then either the settings or an error. A failure is kept as well, so
// a broken set-up is not tried again for each test.
std::optional<error::Expected<Settings>> started;  // under start_mutex
Server running;                                    // under start_mutex

void StopAtExit() {
  std::lock_guard lock(start_mutex);
  running.Stop();
}

// A client handle for the test server, over TCP in utf8mb4; the caller
// closes it, logged in or not.
MYSQL* NewHandle() {
  MYSQL* handle = mysql_init(nullptr);
  if (!handle) return nullptr;
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  // Options take effect only when set before the connection is made.
  mysql_options(handle, MYSQL_OPT_PROTOCOL, &protocol);
  mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  return handle;
}

// Logs in allowing several statements in one query; database may be null.
bool LogIn(MYSQL* handle, const Settings& settings, const char* database) {
  return mysql_real_connect(handle, settings.Host.c_str(), settings.User.c_str(), settings.Password.c_str(),
                            database, static_cast<unsigned>(std::stoi(settings.Port)), nullptr,
                            CLIENT_MULTI_STATEMENTS) != nullptr;
}

// Runs possibly several statements on a new connection; database may be null.
error::Expected<void> RunStatements(const Settings& settings, const char* database, std::string_view sql) {
  // Stops at the first failing statement and returns its error; what earlier statements did is not
  // undone here.
  MYSQL* handle = NewHandle();
  if (!handle) return error::Fail("mysql_init: out of memory");
  error::Expected<void> outcome;
  if (!LogIn(handle, settings, database)) {
    outcome = error::Fail(mysql_error(handle));
  } else if (mysql_real_query(handle, sql.data(), sql.size()) != 0) {
    outcome = error::Fail(mysql_error(handle));
  } else {
    int status = 0;
    // Every result has to be fetched before the connection can be used further, even though the
    // rows are thrown away. mysql_next_result returns 0 for another result, -1 for no more and a
    // positive number for an error.
    do {
      if (MYSQL_RES* result = mysql_store_result(handle)) {
        // No result is normal for a statement without rows. If the statement has columns, fetching
        // its rows has failed.
        mysql_free_result(result);
      } else if (mysql_field_count(handle) != 0) {
        outcome = error::Fail(mysql_error(handle));
        break;
      }
    } while ((status = mysql_next_result(handle)) == 0);
    // Tests outcome first so that an error found inside the loop is kept.
    if (outcome && status > 0) outcome = error::Fail(mysql_error(handle));
  }
  mysql_close(handle);
  return outcome;
}

error::Expected<std::string> ReadSchema() {
  std::ifstream in(BLOG_SCHEMA_FILE, std::ios::binary);
  if (!in) return error::Fail(std::string("test MariaDB: cannot read ") + BLOG_SCHEMA_FILE);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Applies db/migrations to the test database, as the server does at start-up.
error::Expected<void> ApplyMigrations(const Settings& settings) {
  ERROR_TRY_ASSIGN(auto pool, mysql::Open(settings.MysqlConfig()));
  auto applied = migrate::Apply(*pool, context::Background(), BLOG_MIGRATIONS_DIR);
  if (!applied) return error::Fail("test MariaDB: " + applied.error().Text());
  return {};
}

}  // namespace

mysql::Config Settings::MysqlConfig() const {
  return {User, Password, Host, static_cast<std::uint16_t>(std::stoi(Port)), Name};
}

// The lock is held throughout, so threads that call at the same time wait for a single launch and
// get the same outcome.
error::Expected<Settings> Start() {
  std::lock_guard lock(start_mutex);
  if (started) return *started;
  // Called explicitly under the lock because the implicit call inside mysql_init is not
  // thread-safe.
  mysql_library_init(0, nullptr, nullptr);
  auto server = LaunchServer(kUser);
  if (!server) {
    started = std::unexpected(server.error());
    return *started;
  }
  running = *server;
  // Registered before the database is set up, so the server is also stopped when one of the steps
  // below fails.
  std::atexit(StopAtExit);
  Settings settings{"127.0.0.1", std::to_string(running.port), running.user, running.password, kDatabase};
  started = settings;
  // The order matters: the database is created on a connection that selects none, the schema is
  // loaded into it, and the migrations build on the schema. The first failure replaces the
  // settings stored above.
  if (auto created = RunStatements(settings, nullptr, std::string("CREATE DATABASE ") + kDatabase);
      !created) {
    started = error::Fail("test MariaDB: " + created.error().Text());
  } else if (auto schema = ReadSchema(); !schema) {
    started = std::unexpected(schema.error());
  } else if (auto loaded = RunStatements(settings, kDatabase, *schema); !loaded) {
    started = error::Fail("test MariaDB: loading the schema: " + loaded.error().Text());
  } else if (auto migrated = ApplyMigrations(settings); !migrated) {
    started = std::unexpected(migrated.error());
  }
  return *started;
}

// Does not start the server. Gives -1 before the first Start and also after a set-up that failed.
pid_t ServerPid() {
  std::lock_guard lock(start_mutex);
  return started && *started ? running.pid : -1;
}

error::Expected<void> ResetSchema() {
  ERROR_TRY(ResetBaseSchema());
  auto settings = Start();
  if (!settings) return std::unexpected(settings.error());
  return ApplyMigrations(*settings);
}

// Leaves out the migrations. The connection selects no database, because the query drops and
// recreates it; USE then directs the schema statements that follow in the same query.
error::Expected<void> ResetBaseSchema() {
  auto settings = Start();
  if (!settings) return std::unexpected(settings.error());
  auto schema = ReadSchema();
  if (!schema) return std::unexpected(schema.error());
  const std::string name = settings->Name;
  const std::string recreate =
      "DROP DATABASE IF EXISTS " + name + "; CREATE DATABASE " + name + "; USE " + name + ";\n";
  return RunStatements(*settings, nullptr, recreate + *schema);
}

error::Expected<void> Exec(std::string_view sql) {
  auto settings = Start();
  if (!settings) return std::unexpected(settings.error());
  return RunStatements(*settings, settings->Name.c_str(), sql);
}

error::Expected<std::int64_t> QueryInt(std::string_view sql) {
  auto settings = Start();
  if (!settings) return std::unexpected(settings.error());
  MYSQL* handle = NewHandle();
  if (!handle) return error::Fail("mysql_init: out of memory");
  MYSQL_RES* result = nullptr;
  // A lambda, so that each early return still reaches the clean-up below.
  auto read = [&]() -> error::Expected<std::int64_t> {
    if (!LogIn(handle, *settings, settings->Name.c_str()) ||
        mysql_real_query(handle, sql.data(), sql.size()) != 0) {
      return error::Fail(mysql_error(handle));
    }
    result = mysql_store_result(handle);
    // A null result without an error comes from a statement that returns no rows; it is reported
    // below as having no single value.
    if (!result && mysql_errno(handle) != 0) return error::Fail(mysql_error(handle));
    MYSQL_ROW row = result && mysql_num_fields(result) == 1 && mysql_num_rows(result) == 1
                        ? mysql_fetch_row(result)
                        : nullptr;
    if (!row || !row[0]) {
      return error::Fail("test MariaDB: no single non-NULL value from " + std::string(sql));
    }
    const std::string_view text(row[0], mysql_fetch_lengths(result)[0]);
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    // The whole text must be a number in range: "12.5" stops at the point and is refused.
    if (ec != std::errc() || end != text.data() + text.size()) {
      return error::Fail("test MariaDB: not an integer: " + std::string(text));
    }
    return n;
  };
  auto outcome = read();
  if (result) mysql_free_result(result);
  mysql_close(handle);
  return outcome;
}

void DatabaseTest::SetUp() {
  auto settings = Start();
  ASSERT_TRUE(settings) << settings.error().Text();
  settings_ = *settings;
  auto reset = ResetSchema();
  ASSERT_TRUE(reset) << reset.error().Text();
}

void PoolTest::SetUp() {
  DatabaseTest::SetUp();
  // A failed ASSERT in the base SetUp returns only from that function, so without this check the
  // pool would be opened on settings that may be unset.
  if (HasFatalFailure()) return;
  auto opened = mysql::Open(settings().MysqlConfig());
  ASSERT_TRUE(opened) << opened.error().Text();
  db = *opened;
}

void DatabaseTest::Sql(std::string_view sql) {
  auto done = Exec(sql);
  ASSERT_TRUE(done) << done.error().Text();
}

// A failed query marks the test as failed but lets it go on with -1, which a query can also return
// as a real value.
std::int64_t DatabaseTest::SqlInt(std::string_view sql) {
  auto n = QueryInt(sql);
  EXPECT_TRUE(n) << n.error().Text();
  return n ? *n : -1;
}

}  // namespace testsupport::mariadb
