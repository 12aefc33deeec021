#pragma once

// Server serves a Core over TCP/IPv4: one io_context per I/O thread (as many
// as usable CPUs) carries the sockets, a WorkerPool runs the handlers, so a
// slow handler never holds up another connection. Keep-alive within the time
// limits of `Limits`; at most Limits::max_connections open connections. It
// raises the open-files limit to the hard limit, and a shortage of
// descriptors only pauses accepting.

#include <cstddef>
#include <memory>
#include <string_view>

#include "lib/error/error.h"
#include "lib/http/detail/core.h"
#include "lib/http/limits.h"

namespace http::detail {

class Server {
 public:
  Server(std::shared_ptr<const Core> core, const Limits& limits);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens on `address` ("host:port", host empty for all
  // interfaces, port empty for one the system picks) and starts serving;
  // returns the port listened on.
  error::Expected<int> Start(std::string_view address);
  // Blocks until Shutdown() (success) or until accepting fails for good.
  error::Expected<void> Wait();
  // Stops accepting, drops every connection and joins the threads.
  void Shutdown();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace http::detail
