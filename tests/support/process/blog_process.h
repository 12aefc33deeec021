#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// FreePort and Accepts, which process tests use with it.
#include "tests/support/http/client.h"

namespace testsupport {

// SiteRoot lays out a throwaway copy of the directory tree the server runs in:
// ROOT/cmd/app (the working directory), ROOT/config/.env written from the
// given settings, and ROOT/internal/templates, ROOT/web and
// ROOT/db/migrations copied from the repository (or left out). Removed when
// it goes.
class SiteRoot {
 public:
  struct Options {
    bool templates = true;
    bool web = true;
    bool migrations = true;
  };
  SiteRoot(const std::map<std::string, std::string>& settings, Options options);
  explicit SiteRoot(const std::map<std::string, std::string>& settings) : SiteRoot(settings, Options{}) {}
  ~SiteRoot();
  SiteRoot(const SiteRoot&) = delete;
  SiteRoot& operator=(const SiteRoot&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path WorkDir() const { return root_ / "cmd" / "app"; }
  std::filesystem::path EnvFile() const { return root_ / "config" / ".env"; }
  std::filesystem::path MigrationsDir() const { return root_ / "db" / "migrations"; }

 private:
  std::filesystem::path root_;
};

// BlogProcess runs the real server binary as a child process with its own
// standard error captured, and kills it when it goes.
class BlogProcess {
 public:
  BlogProcess(const std::filesystem::path& work_dir, std::vector<std::string> args);
  ~BlogProcess();
  BlogProcess(const BlogProcess&) = delete;
  BlogProcess& operator=(const BlogProcess&) = delete;

  // Waits for the process to end; its exit status, or nothing when it was
  // still running after `limit` (or ended by a signal).
  std::optional<int> Wait(std::chrono::milliseconds limit);
  // Waits until the server accepts connections on port, or ends, or the limit passes.
  bool WaitListening(int port, std::chrono::milliseconds limit);
  // What the process wrote to standard error so far.
  std::string Stderr();
  std::string Stdout();
  bool Running();
  // Sends `signal` (SIGTERM, SIGINT, ...) to the process.
  void Signal(int signal);

 private:
  void Drain();
  pid_t pid_ = -1;
  int stderr_fd_ = -1;
  int stdout_fd_ = -1;
  std::string stderr_;
  std::string stdout_;
  std::optional<int> status_;
  bool ended_ = false;
};

// The server binary of this build.
std::filesystem::path BlogBinary();

}  // namespace testsupport
