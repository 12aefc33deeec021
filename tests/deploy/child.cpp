/*
 * Starts programs for tests in two ways. A Child runs in the background in its own process group,
 * writes to a log file and is killed with its group on destruction; RunCommand blocks until a
 * program ends and returns its output and exit status. Running() is where a Child's exit is
 * noticed and recorded, and both waiting methods poll through it.
 */
#include "tests/deploy/child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/process/blog_process.h"

extern char** environ;

namespace deploytest {

namespace {

// The pointers lead into the caller's strings, which must stay alive and unchanged until the
// spawn; the closing null ends the list for exec.
std::vector<char*> Pointers(std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (std::string& a : argv) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

Child::Child(const std::filesystem::path& work_dir, std::vector<std::string> argv,
             const std::filesystem::path& log)
    : log_(log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Sharing one open file means sharing its offset, so the two streams don't overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // Comes after the log is opened, so a relative log path means the same file here as in Log().
  posix_spawn_file_actions_addchdir_np(&actions, work_dir.c_str());
  // A process group of its own, so that ending it also ends what it started
  // (nginx's workers outlive a killed master otherwise).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's pid the group id, which the destructor's negative pid relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> args = Pointers(argv);
  int rc = ::posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() {
  ::kill(-pid_, SIGKILL);
  // A child that Running() has reaped must not be waited for again.
  if (!ended_) ::waitpid(pid_, nullptr, 0);
}

bool Child::Running() {
  int status = 0;
  if (!ended_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
    ended_ = true;
    // Stays unset after death by signal, so Wait() returns nothing both then and on timeout;
    // Running() tells them apart.
    if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
  }
  return !ended_;
}

void Child::Signal(int signal) {
  if (!ended_) ::kill(pid_, signal);
}

std::optional<int> Child::Wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (Running() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return status_;
}

bool Child::WaitListening(int port, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (testsupport::Accepts(port)) return true;
    // An early exit ends the wait without using up the limit.
    if (!Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string Child::Log() const {
  std::ifstream in(log_);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

CommandResult RunCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  int out[2];
  // Close-on-exec keeps the original pipe ends out of the program; the copies made by dup2 stay
  // open.
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
  std::vector<std::string> copy = argv;
  std::vector<char*> args = Pointers(copy);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    result.output = "cannot run " + argv[0];
    return result;
  }
  char buf[4096];
  // Reads to end of file before waiting, since a program blocked on a full pipe would never exit.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
    result.output.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  return result;
}

}  // namespace deploytest
