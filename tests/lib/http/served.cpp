/*
 * Runs an application on a free loopback port for a test, from Start() until the object is
 * destroyed.
 */
#include "tests/lib/http/served.h"

#include <stdexcept>

namespace http_test {

Served::Served(http::Settings settings) : app_(std::move(settings)) {}
Served::~Served() { app_.Shutdown(); }

void Served::Start() {
  auto port = app_.Start("127.0.0.1:0");
  if (!port) throw std::runtime_error("cannot start: " + port.error().Text());
  port_ = *port;
}

}  // namespace http_test
