#include "lib/mysql/detail/conn.h"

#include <errmsg.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

namespace mysql::detail {
namespace {

unsigned Seconds(std::chrono::seconds limit) {
  if (limit.count() <= 0) return 0;
  return static_cast<unsigned>(std::min<std::chrono::seconds::rep>(limit.count(), 86'400));
}

bool IsClientError(unsigned code) { return code >= CR_MIN_ERROR && code <= CR_MAX_ERROR; }

// mysql_thread_init on a thread's first use of the client, mysql_thread_end
// when the thread ends.
struct ThreadRegistration {
  ThreadRegistration() { mysql_thread_init(); }
  ~ThreadRegistration() { mysql_thread_end(); }
};

}  // namespace

Conn::~Conn() {
  // Closing the connection first detaches its statements, which the server
  // drops with it: the cache then frees them without a word on the wire.
  if (handle) mysql_close(handle);
}

error::Error Conn::LastError() {
  last_code = mysql_errno(handle);
  if (IsClientError(last_code)) broken = true;
  return error::Error(mysql_error(handle));
}

error::Error Conn::StatementError(MYSQL_STMT* stmt) {
  last_code = mysql_stmt_errno(stmt);
  if (IsClientError(last_code)) broken = true;
  return error::Error(mysql_stmt_error(stmt));
}

bool Conn::LooksClosed() const {
  pollfd fd{};
  fd.fd = static_cast<int>(mysql_get_socket(handle));
  fd.events = POLLIN;
  return fd.fd < 0 || poll(&fd, 1, 0) != 0;
}

void InitClientThread() {
  // mysql_library_init is not thread-safe, so it runs once before any thread
  // uses the client.
  static std::once_flag library_once;
  std::call_once(library_once, [] { mysql_library_init(0, nullptr, nullptr); });
  thread_local ThreadRegistration registration;
}

error::Expected<std::unique_ptr<Conn>> Connect(const Config& config, const Options& options) {
  InitClientThread();
  auto conn = std::make_unique<Conn>(options.MaxPreparedPerConn);
  conn->handle = mysql_init(nullptr);
  if (!conn->handle) return error::Fail("mysql_init: out of memory");

  // TCP even for "localhost", which the client would otherwise reach through
  // its Unix socket.
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(conn->handle, MYSQL_OPT_PROTOCOL, &protocol);
  // utf8mb4's default collation in the handshake: utf8mb4_general_ci.
  mysql_options(conn->handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // A server must not be able to ask for the client's local files.
  const unsigned local_infile = 0;
  mysql_options(conn->handle, MYSQL_OPT_LOCAL_INFILE, &local_infile);
  // A hung server makes a call fail after these instead of holding its
  // thread and connection forever; the failure is the client's, so the
  // connection is marked broken and never reused.
  const unsigned connect_timeout = Seconds(options.ConnectTimeout);
  const unsigned read_timeout = Seconds(options.ReadTimeout);
  const unsigned write_timeout = Seconds(options.WriteTimeout);
  if (connect_timeout) mysql_options(conn->handle, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  if (read_timeout) mysql_options(conn->handle, MYSQL_OPT_READ_TIMEOUT, &read_timeout);
  if (write_timeout) mysql_options(conn->handle, MYSQL_OPT_WRITE_TIMEOUT, &write_timeout);

  const std::string host = config.Host.empty() ? "localhost" : config.Host;
  if (config.Port == 0) {
    return error::Fail("Can't connect to server on '" + host + "': the connection settings give no port");
  }
  const char* database = config.DBName.empty() ? nullptr : config.DBName.c_str();
  if (!mysql_real_connect(conn->handle, host.c_str(), config.User.c_str(), config.Password.c_str(), database,
                          config.Port, nullptr, 0)) {
    return std::unexpected(conn->LastError());
  }
  return conn;
}

}  // namespace mysql::detail
