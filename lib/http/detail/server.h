#pragma once

// Server serves a Core over TCP/IPv4: one io_context per I/O thread (as many
// as usable CPUs) carries the sockets, a WorkerPool runs the handlers, so a
// slow handler never holds up another connection. Keep-alive within the time
// limits of `Limits`; at most Limits::max_connections open connections, fewer
// when the open-files limit (raised to the hard limit) less
// Limits::reserved_descriptors is lower, and max_connections_per_client per
// peer address. Above 9/10 of the connections or the descriptors, the
// connections that have waited longest for a request head are closed to
// admit new ones; out of descriptors with none to close, waiting clients are
// accepted and closed at once by the room of a reserve descriptor.

#include <chrono>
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
  // Stops accepting at once (the port closes), closes idle connections and
  // lets requests under way finish and answer for at most `grace`, then
  // stops as Shutdown(). True when no handler was still running by then;
  // when one was, the threads running handlers are left to the end of the
  // process (which should follow at once), never joined. Not from a handler.
  bool Shutdown(std::chrono::milliseconds grace);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  bool abandoned_ = false;
};

}  // namespace http::detail
