#pragma once

#include <chrono>
#include <cstddef>

namespace mysql {

// Options bound what a pool and its connections may cost when the server is
// slow or hung. The defaults suit a web server: no call waits without end,
// and the pool never opens more connections than a server is likely to take.
struct Options {
  // Time limits of every connection (Connector/C counts whole seconds; 0
  // means none). Connecting covers the TCP connect and the login; reading
  // and writing cover each network read or write of a statement.
  std::chrono::seconds ConnectTimeout{5};
  std::chrono::seconds ReadTimeout{30};
  std::chrono::seconds WriteTimeout{30};

  // Connections open at once, in use or idle; 0 means no cap.
  std::size_t MaxOpenConns = 64;
  // Idle connections kept for reuse.
  std::size_t MaxIdleConns = 2;
  // How long a call waits for a connection when MaxOpenConns are open and
  // none is idle; after that the call fails.
  std::chrono::milliseconds WaitTimeout{30'000};
  // Calls that may wait for a connection at once; one more fails at once
  // with ErrBusy. With MaxOpenConns, this bounds the callers a slow or hung
  // server can hold, so that their threads stay free for other work.
  std::size_t MaxWaiting = 32;

  // Prepared statements each connection keeps for reuse, by query text; the
  // least recently used is closed past this. 0 prepares and closes one per
  // call.
  std::size_t MaxPreparedPerConn = 64;
};

}  // namespace mysql
