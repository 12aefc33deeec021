// The server side of bench/http/run: a small in-memory route and static
// files, on 127.0.0.1:<port>, until killed. Prints nothing unless it fails.

#include <cstdio>
#include <string>

#include "lib/http/app.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT STATIC_DIR\n", argv[0]);
    return 2;
  }
  http::Settings settings;
  settings.disable_startup_message = true;
  http::App app(std::move(settings));
  app.Get("/hello", [](http::Ctx& c) { return c.Send("Hello, World!"); });
  app.Static("/", argv[2]);
  auto served = app.Listen("127.0.0.1:" + std::string(argv[1]));
  if (!served) {
    std::fprintf(stderr, "%s\n", served.error().Text().c_str());
    return 1;
  }
  return 0;
}
