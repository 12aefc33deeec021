#pragma once

// Bounds on what one client can hold of the server.

#include <chrono>
#include <cstddef>

#include "lib/http/client_address.h"

namespace http {

struct Limits {
  // From a connection's start or a request's first byte to the end of its
  // headers; then 408 and the connection closes.
  std::chrono::milliseconds header_timeout = std::chrono::seconds(10);
  // From the end of the headers to the end of the body; then 408 and close.
  std::chrono::milliseconds body_timeout = std::chrono::seconds(30);
  // A kept-alive connection waiting for its next request is closed silently.
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(75);
  // Each write of a response (a whole in-memory answer or one piece of a
  // file) that the client does not take in time closes the connection.
  std::chrono::milliseconds write_timeout = std::chrono::seconds(30);
  // From the moment a request has been read to the end of its handler:
  // the deadline of the request's context (Ctx::Context), which calls into
  // other systems (the database) honour.
  std::chrono::milliseconds request_timeout = std::chrono::seconds(30);
  // Open connections; further clients wait in the listen backlog. The
  // server lowers it to fit the open-files limit less
  // `reserved_descriptors`.
  std::size_t max_connections = 10000;
  // Open connections from one socket peer address (0: no cap); a connection
  // beyond it is closed as soon as it is accepted, before anything is read.
  std::size_t max_connections_per_client = 256;
  // Peers exempt from that cap: the reverse proxies every client comes through.
  TrustedProxies uncapped_peers;
  // Descriptors left to everything but connections (database connections,
  // open files, mail, the log) when the open-files limit bounds the
  // connections.
  std::size_t reserved_descriptors = 128;
};

}  // namespace http
