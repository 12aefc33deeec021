#pragma once

// Bounds on what one client can hold of the server.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/http/client_address.h"

namespace http {

// The request headers as read, for LargeBody::admit.
using HeaderList = std::vector<std::pair<std::string_view, std::string_view>>;

// A path whose requests may carry a body over the general 4 MiB (an
// upload), decided once the head is read and before any of the body is
// taken in, so that nobody else can make the server hold more.
struct LargeBody {
  // The path as routes match it: lower case, without trailing slashes, no query.
  std::string path;
  // The largest body accepted there; a larger one gets 413 as soon as its
  // Content-Length says so, or when a chunked body grows past it.
  std::size_t max_bytes = 0;
  // The body's time limit: the longer of Limits::body_timeout and the
  // time its length (the declared one, else max_bytes) takes at this rate.
  std::size_t min_bytes_per_second = 64 * 1024;
  // Asked with the request's headers (e.g. whether it carries the right
  // credentials); false keeps the general limit, empty admits all. Runs on the I/O
  // thread: it must not block.
  std::function<bool(const HeaderList& headers)> admit;
};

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
  // The paths that accept bodies over 4 MiB (the first that matches holds).
  std::vector<LargeBody> large_bodies;
};

}  // namespace http
