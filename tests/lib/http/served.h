#pragma once

// An application listening on a loopback port for the tests of this
// library; tests/support/http/client.h talks to it.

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

}  // namespace http_test
