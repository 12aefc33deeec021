#pragma once

// Test helpers: an application listening on a loopback port and a raw
// socket client that sends exact bytes and reads exact answers.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/http/app.h"

namespace http_test {

// An application started on 127.0.0.1 with a free port; shut down when destroyed.
class Served {
 public:
  explicit Served(http::Settings settings = Quiet());
  ~Served();
  http::App& app() { return app_; }
  // Starts listening; call after registering.
  void Start();
  int port() const { return port_; }

  static http::Settings Quiet() {
    http::Settings s;
    s.disable_startup_message = true;
    return s;
  }

 private:
  http::App app_;
  int port_ = 0;
};

struct Reply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string raw;  // the whole answer as read

  // The value of header `name` (any case), or nullopt.
  std::optional<std::string> Header(std::string_view name) const;
  // The answer with the Date header's value replaced by "<date>".
  std::string RawWithoutDate() const;
};

class Client {
 public:
  explicit Client(int port);
  ~Client();
  void Send(std::string_view bytes);
  // Stops sending; the server sees the end of the stream.
  void CloseWrite();
  // Reads one answer: headers, then Content-Length bytes (none for a HEAD
  // request or a 1xx/204/304 answer).
  std::optional<Reply> Read(bool head_request = false);
  // True when the server closed the connection (reads EOF) and nothing else came.
  bool ClosedByServer();

 private:
  bool Fill();
  int fd_ = -1;
  std::string pending_;
};

// One request on a fresh connection.
Reply Exchange(int port, std::string_view request, bool head_request = false);

// Parses one answer out of `raw` (throws nothing; status 0 when unreadable).
Reply ParseReply(std::string_view raw, bool head_request = false);

}  // namespace http_test
