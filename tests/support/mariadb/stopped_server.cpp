#include "tests/support/mariadb/stopped_server.h"

#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include "tests/support/mariadb/mariadb.h"

namespace testsupport::mariadb {
namespace {

// True once every thread of pid shows the state "T" (stopped): the signal
// takes effect asynchronously, and a busy machine may take a moment.
bool AllThreadsStopped(pid_t pid) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  while (std::chrono::steady_clock::now() < give_up) {
    bool all = true;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
      std::ifstream stat(task.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // "pid (comm) S ...": the state follows the last ')'.
      const auto close = line.rfind(')');
      if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') all = false;
    }
    if (all && !ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

StoppedServer::StoppedServer(std::chrono::milliseconds longest) : pid_(ServerPid()) {
  if (pid_ <= 0 || kill(pid_, SIGSTOP) != 0) return;
  stopped_ = true;
  if (!AllThreadsStopped(pid_)) {
    Resume();
    return;
  }
  deadline_ = std::jthread([this, longest](std::stop_token stop) {
    std::mutex m;
    std::unique_lock lock(m);
    std::condition_variable_any().wait_for(lock, stop, longest, [] { return false; });
    Resume();
  });
}

StoppedServer::~StoppedServer() {
  if (deadline_.joinable()) {
    deadline_.request_stop();
    deadline_.join();
  }
  Resume();
}

void StoppedServer::Resume() {
  if (stopped_.exchange(false)) kill(pid_, SIGCONT);
}

}  // namespace testsupport::mariadb
