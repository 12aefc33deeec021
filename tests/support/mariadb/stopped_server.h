#pragma once

#include <atomic>
#include <chrono>
#include <thread>

#include <sys/types.h>

namespace testsupport::mariadb {

// Makes the test server hang, as a stuck database does: it is stopped with
// SIGSTOP (connections stay open, nothing answers) for the guard's lifetime,
// but never longer than `longest`, so that code which waits without end
// finishes late and fails its test instead of hanging it. The server takes
// SIGCONT when the guard ends. Start the server first.
class StoppedServer {
 public:
  explicit StoppedServer(std::chrono::milliseconds longest);
  ~StoppedServer();
  StoppedServer(const StoppedServer&) = delete;
  StoppedServer& operator=(const StoppedServer&) = delete;

  // False when the server could not be stopped (not started, or its
  // threads did not all stop within 5 s).
  bool stopped() const { return stopped_; }
  // Lets the server run again now.
  void Resume();

 private:
  pid_t pid_;
  std::atomic<bool> stopped_ = false;
  std::jthread deadline_;
};

}  // namespace testsupport::mariadb
