/*
 * Runs the real blog binary over a temporary site tree and lets a test watch it from outside.
 * SiteRoot builds the tree; BlogProcess starts the binary in a working directory with both output
 * streams going into pipes. No thread reads those pipes: Drain empties them into strings when
 * Wait, Stderr or Stdout is called. Running reaps a finished child and sets ended_, which the
 * other methods check before they signal or wait for the pid. Nothing is locked, so use an object
 * from one thread at a time.
 */
#include "tests/support/process/blog_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

fs::path BlogBinary() { return fs::path(BLOG_BINARY_DIR) / "blog"; }

SiteRoot::SiteRoot(const std::map<std::string, std::string>& settings, Options options) {
  // The pid separates test processes running at once, the random number the roots made within one
  // process.
  std::random_device random;
  root_ = fs::temp_directory_path() /
          ("blog-site-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
  fs::create_directories(WorkDir());
  fs::create_directories(root_ / "config");
  // The stream is closed when the constructor returns, so the settings are on file before a
  // process can be started on this root.
  std::ofstream env(EnvFile());
  // Values are written without quoting or escaping; a line break in one would start a new line in
  // the file.
  for (const auto& [key, value] : settings) env << key << "=" << value << "\n";
  const fs::path source(BLOG_SOURCE_DIR);
  if (options.templates) {
    // fs::copy creates the target directory but not its missing parents.
    fs::create_directories(root_ / "internal");
    fs::copy(source / "internal" / "templates", root_ / "internal" / "templates",
             fs::copy_options::recursive);
  }
  if (options.web) fs::copy(source / "web", root_ / "web", fs::copy_options::recursive);
  if (options.migrations) {
    fs::create_directories(root_ / "db");
    fs::copy(source / "db" / "migrations", MigrationsDir(), fs::copy_options::recursive);
  }
}

SiteRoot::~SiteRoot() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

BlogProcess::BlogProcess(const fs::path& work_dir, std::vector<std::string> args) {
  int err_pipe[2], out_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the child; its dup2 copies on 1 and 2 stay
  // open.
  if (::pipe2(err_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The directory changes before the binary is executed, so a relative binary path would be looked
  // up from work_dir.
  posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());

  std::string binary = BlogBinary().string();
  std::vector<char*> argv{binary.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // posix_spawn returns the error number itself. The child gets the test's own environment.
  int rc = ::posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(err_pipe[1]);
  ::close(out_pipe[1]);
  if (rc != 0) throw std::runtime_error("cannot start " + binary);
  // Only the read ends are kept. They are made nonblocking so that Drain can read until nothing is
  // left without waiting for more.
  stderr_fd_ = err_pipe[0];
  stdout_fd_ = out_pipe[0];
  ::fcntl(stderr_fd_, F_SETFL, O_NONBLOCK);
  ::fcntl(stdout_fd_, F_SETFL, O_NONBLOCK);
}

BlogProcess::~BlogProcess() {
  // After Running has reaped the child, its pid may belong to another process and must not be
  // killed.
  if (!ended_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(stderr_fd_);
  ::close(stdout_fd_);
}

void BlogProcess::Drain() {
  char buf[4096];
  for (auto [fd, out] : {std::pair{stderr_fd_, &stderr_}, std::pair{stdout_fd_, &stdout_}}) {
    // Stops at 0, when the write ends are closed, and at -1, when the pipe is empty for now.
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out->append(buf, static_cast<std::size_t>(n));
  }
}

bool BlogProcess::Running() {
  if (ended_) return false;
  int status = 0;
  // A child can be reaped only once, so the result is remembered in ended_ and status_. After
  // death by a signal status_ stays empty.
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    ended_ = true;
    if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
    return false;
  }
  return true;
}

void BlogProcess::Signal(int signal) {
  if (!ended_) ::kill(pid_, signal);
}

// Polls every 10 ms; with a limit of 0 it checks the child just once.
std::optional<int> BlogProcess::Wait(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (Running() && std::chrono::steady_clock::now() < deadline) {
    // Without this a child that fills a pipe would block in its write and never end.
    Drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Collects what was written between the last round and the exit.
  Drain();
  return ended_ ? status_ : std::nullopt;
}

namespace {

// Whether process `pid` holds a listening TCP socket on `port`: another
// process that took the port since it was picked would accept as well.
bool ListensOn(pid_t pid, int port) {
  // The kernel's tables name listening sockets by inode, and a process's descriptors link to
  // "socket:[inode]". A match between the two proves that pid owns the listener.
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
      const std::size_t colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: LISTEN
      // The port is hexadecimal after the colon: "0100007F:1F90" gives 8080.
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) inodes.insert("socket:[" + inode + "]");
    }
  }
  if (inodes.empty()) return false;
  std::error_code ec;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    // A descriptor that closes meanwhile yields an empty path, which matches nothing.
    if (inodes.contains(std::filesystem::read_symlink(fd.path(), ec).string())) return true;
  }
  return false;
}

}  // namespace

bool BlogProcess::WaitListening(int port, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ListensOn(pid_, port) && Accepts(port)) return true;
    // Gives up early when the child has ended; its status is kept for a later Wait.
    if (!Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Returns everything since the start, not just what is new since the last call.
std::string BlogProcess::Stderr() {
  Drain();
  return stderr_;
}

std::string BlogProcess::Stdout() {
  Drain();
  return stdout_;
}

}  // namespace testsupport
