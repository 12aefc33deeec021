#pragma once

// Child processes for the deployment tests: long-running ones (the installed
// server, nginx) killed when they go, and short commands whose output is read.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace deploytest {

// A program started in work_dir with standard output and error going to log;
// killed (SIGKILL) and reaped when the object goes.
class Child {
 public:
  Child(const std::filesystem::path& work_dir, std::vector<std::string> argv,
        const std::filesystem::path& log);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool Running();
  // Sends `signal` to the program itself, not to what it started.
  void Signal(int signal);
  // Waits up to `limit` for the program to end: its exit status, or nullopt
  // while it runs (or when a signal ended it).
  std::optional<int> Wait(std::chrono::milliseconds limit);
  // Waits until something accepts connections on 127.0.0.1:port, or the child ends, or the limit passes.
  bool WaitListening(int port, std::chrono::milliseconds limit);
  std::string Log() const;

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  std::optional<int> status_;
  std::filesystem::path log_;
};

struct CommandResult {
  int status = -1;     // exit status, -1 when it could not run or was killed
  std::string output;  // standard output and error together
};

// Runs argv to its end (no shell) and returns its exit status and output.
CommandResult RunCommand(const std::vector<std::string>& argv);

}  // namespace deploytest
