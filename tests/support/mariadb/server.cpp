/*
 * Brings up a private MariaDB server in a new temporary directory and hands it over once a real
 * login works. LaunchServer drives the steps in order: find the programs, make the directory, run
 * the installer to its end, write the SQL that creates the user, then start the daemon and poll
 * it. A launch keeps its state in one Server value. That struct has no destructor, so the failure
 * paths from the installer on call Stop themselves, and after a success the caller must.
 */
#include "tests/support/mariadb/server.h"

#include <fcntl.h>
#include <mysql.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace testsupport::mariadb {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// The server starts in about a second with these; the tests need little memory.
constexpr const char* kSmallServer[] = {
    "--innodb-buffer-pool-size=16M",      "--innodb-log-file-size=4M",
    "--innodb-log-buffer-size=1M",        "--key-buffer-size=1M",
    "--performance-schema=OFF",           "--skip-log-bin",
    "--innodb-flush-log-at-trx-commit=0",
};

// Reads the whole file and keeps its end, where a failing program usually gives its reason: of
// 5000 bytes, those from 3000 on. A file that cannot be opened gives an empty string.
std::string ReadTail(const fs::path& file, std::size_t bytes = 2000) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  return text.size() > bytes ? text.substr(text.size() - bytes) : text;
}

// Returns the bare std::unexpected, so one helper serves functions with different Expected result
// types.
std::unexpected<error::Error> Fail(const std::string& what) { return error::Fail("test MariaDB: " + what); }

// The first of the names found on PATH or in the usual sbin folders.
std::string FindProgram(std::initializer_list<const char*> names) {
  std::vector<fs::path> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream parts(path);
    for (std::string dir; std::getline(parts, dir, ':');) {
      if (!dir.empty()) dirs.emplace_back(dir);
    }
  }
  // The sbin folders are often not on an ordinary user's PATH. They come last, so PATH wins for
  // the same name.
  for (const char* extra : {"/usr/sbin", "/usr/local/sbin", "/usr/bin", "/usr/local/bin"})
    dirs.emplace_back(extra);
  // Names are the outer loop: an earlier name in any folder beats a later name in the first
  // folder, so mariadbd in /usr/bin is taken before a mysqld found earlier on PATH.
  for (const char* name : names) {
    for (const auto& dir : dirs) {
      const fs::path candidate = dir / name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return {};
}

// Gives two digits per byte, so 16 bytes make 32 characters. Hex digits need no escaping in the
// SQL of the init file.
error::Expected<std::string> RandomHex(std::size_t bytes) {
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::string raw(bytes, '\0');
  if (!random.read(raw.data(), static_cast<std::streamsize>(raw.size())))
    return Fail("cannot read /dev/urandom");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : raw) {
    // The unsigned char keeps the shifted value within 0 to 15: byte 0xA7 becomes "a7".
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Binds to port 0, which lets the kernel choose, and reads the choice back with getsockname. The
// socket is closed before the return, so the port is only likely to be free and the caller must be
// ready to retry.
error::Expected<int> FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Fail("socket: " + std::string(strerror(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  if (port == 0) return Fail("no free loopback port");
  return port;
}

// Starts argv with standard output and error going to log and no other
// descriptor inherited; the child gets SIGKILL when this thread ends.
error::Expected<pid_t> Spawn(const std::vector<std::string>& args, const fs::path& log) {
  // The pointers refer to the strings in args and are collected before fork, because a child
  // forked from a threaded process should not allocate memory.
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Appending keeps the output of earlier start attempts, which share one log. The close-on-exec
  // flag does not pass to the dup2 copies below.
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || in < 0) return Fail("cannot open " + log.string());
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // The death signal covers only a parent that ends after this call. If the parent died between
    // fork and here, getppid no longer matches and the child leaves by itself.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // Must follow the dup2 calls: it closes everything from descriptor 3 up, so the server does
    // not hold the test's own files and sockets open.
    syscall(SYS_close_range, 3U, ~0U, 0U);
    execv(argv[0], argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent.
    _exit(127);
  }
  close(out);
  close(in);
  if (pid < 0) return Fail("fork: " + std::string(strerror(errno)));
  return pid;
}

error::Expected<void> RunToEnd(const std::vector<std::string>& args, const fs::path& log) {
  auto pid = Spawn(args, log);
  if (!pid) return std::unexpected(pid.error());
  int status = 0;
  while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The exit code means something only after a normal exit, so death by a signal is tested first
  // and counts as failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Fail(args[0] + " failed:\n" + ReadTail(log));
  }
  return {};
}

// Makes a full login rather than just probing the port: the random password also rules out a
// foreign server that took the port first.
bool TakesLogins(int port, const std::string& user, const std::string& password) {
  MYSQL* handle = mysql_init(nullptr);
  if (!handle) return false;
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(handle, MYSQL_OPT_PROTOCOL, &protocol);
  const bool ok = mysql_real_connect(handle, "127.0.0.1", user.c_str(), password.c_str(), nullptr,
                                     static_cast<unsigned>(port), nullptr, 0) != nullptr;
  // Needed after a failed connect as well, since the handle came from mysql_init.
  mysql_close(handle);
  return ok;
}

}  // namespace

// Can be called again: pid and dir are reset, so a second call does nothing. The child is reaped
// before its directory goes, so it no longer writes there.
void Server::Stop() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
  }
  if (!dir.empty()) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    dir.clear();
  }
}

error::Expected<Server> LaunchServer(const std::string& user) {
  const std::string mariadbd = FindProgram({"mariadbd", "mysqld"});
  const std::string install_db = FindProgram({"mariadb-install-db", "mysql_install_db"});
  if (mariadbd.empty() || install_db.empty()) {
    return Fail("mariadbd or mariadb-install-db not found (install mariadb-server; scripts/setup does)");
  }

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/blog-mariadb-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern then holds the real directory name.
  if (!mkdtemp(pattern.data())) return Fail("mkdtemp " + pattern + ": " + strerror(errno));

  Server server;
  server.dir = pattern;
  server.user = user;
  auto password = RandomHex(16);
  if (!password) return std::unexpected(password.error());
  server.password = *password;

  const fs::path data = server.dir / "data";
  const fs::path log = server.dir / "server.log";
  // mariadbd refuses to run as root unless --user=root says so.
  const bool as_root = geteuid() == 0;
  // Temporary tables stay inside the server's own folder: servers installed
  // side by side must not share (or clean up) each other's files in /tmp.
  const fs::path scratch = server.dir / "tmp";
  std::error_code made;
  fs::create_directories(scratch, made);
  const std::string tmpdir = "--tmpdir=" + scratch.string();

  // --no-defaults has to be the first option; it keeps the machine's own configuration files out.
  std::vector<std::string> install = {install_db, "--no-defaults", "--datadir=" + data.string(), tmpdir,
                                      "--skip-test-db"};
  if (as_root) install.push_back("--user=root");
  install.insert(install.end(), std::begin(kSmallServer), std::end(kSmallServer));
  if (auto installed = RunToEnd(install, server.dir / "install.log"); !installed) {
    server.Stop();
    return std::unexpected(installed.error());
  }

  const fs::path init = server.dir / "init.sql";
  {
    // The enclosing block closes the stream, so the statements are written out before mariadbd
    // reads them.
    std::ofstream out(init);
    // The user name goes between the quotes as it is, so it must contain no quote or backslash.
    out << "CREATE USER '" << user << "'@'%' IDENTIFIED BY '" << server.password << "';\n"
        << "GRANT ALL PRIVILEGES ON *.* TO '" << user << "'@'%' WITH GRANT OPTION;\n";
    if (!out) {
      server.Stop();
      return Fail("cannot write " + init.string());
    }
  }

  // A free port can be taken by someone else before the server binds it, so
  // a start that fails to bind is tried again on another port.
  for (int attempt = 0; attempt < 5; ++attempt) {
    auto port = FreeLoopbackPort();
    if (!port) {
      server.Stop();
      return std::unexpected(port.error());
    }
    server.port = *port;
    // Built anew for each attempt because the port changes. Socket, pid file and log lie in the
    // server's own directory, so parallel servers do not collide.
    std::vector<std::string> args = {
        mariadbd,
        "--no-defaults",
        "--datadir=" + data.string(),
        tmpdir,
        "--socket=" + (server.dir / "mysqld.sock").string(),
        "--pid-file=" + (server.dir / "mysqld.pid").string(),
        "--log-error=" + log.string(),
        "--init-file=" + init.string(),
        "--port=" + std::to_string(server.port),
        "--skip-networking=0",
        "--bind-address=127.0.0.1",
        "--skip-name-resolve",
        "--character-set-server=utf8mb4",
        "--collation-server=utf8mb4_general_ci",
        "--max-connections=500",
    };
    if (as_root) args.push_back("--user=root");
    args.insert(args.end(), std::begin(kSmallServer), std::end(kSmallServer));

    std::error_code ignored;
    // An old log would still contain the bind error of the previous attempt and could cause a
    // wrong retry below.
    fs::remove(log, ignored);
    auto pid = Spawn(args, server.dir / "stdout.log");
    if (!pid) {
      server.Stop();
      return std::unexpected(pid.error());
    }
    // Stored at once, so that Stop can kill the child on the failure paths below.
    server.pid = *pid;

    const auto deadline = steady_clock::now() + std::chrono::seconds(60);
    bool exited = false;
    while (steady_clock::now() < deadline) {
      int status = 0;
      // With WNOHANG this returns 0 while the child runs. Once it is reaped, pid is cleared,
      // because the number may be reused and Stop would signal a stranger.
      if (waitpid(server.pid, &status, WNOHANG) == server.pid) {
        exited = true;
        server.pid = -1;
        break;
      }
      if (TakesLogins(server.port, server.user, server.password)) return server;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string tail = ReadTail(log);
    // Only an exit with the bind error leads to another attempt, which reuses the installed data
    // directory. Other exits and a timeout end the launch with the log's tail.
    if (exited && tail.find("Address already in use") != std::string::npos) continue;
    server.Stop();
    return Fail(exited ? "mariadbd exited during start:\n" + tail
                       : "mariadbd took no logins within 60 s:\n" + tail);
  }
  // The last child has already been reaped here, so this only removes the directory.
  server.Stop();
  return Fail("mariadbd could not bind a free port after 5 attempts");
}

}  // namespace testsupport::mariadb
