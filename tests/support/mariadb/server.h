#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "lib/error/error.h"

namespace testsupport::mariadb {

// Server is one running mariadbd child over its own data directory. Killing
// it removes the directory. The child dies with the thread that started it.
struct Server {
  pid_t pid = -1;
  std::filesystem::path dir;  // the data directory and the server's files
  int port = 0;
  std::string user;
  std::string password;

  // Kills the server (no need for a clean shutdown) and removes its files.
  void Stop();
};

// Installs a fresh data directory and starts mariadbd on a free loopback
// port, with user created by an init file. Returns once it takes logins.
error::Expected<Server> LaunchServer(const std::string& user);

}  // namespace testsupport::mariadb
