/*
 * Writes timestamped lines straight to standard error; Fatal then exits.
 */
#include "lib/logger/logger.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace logger {

void Print(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char prefix[32];
  std::size_t n = std::strftime(prefix, sizeof prefix, "%Y/%m/%d %H:%M:%S ", &local);

  std::string line(prefix, n);
  line.append(text);
  // The prefix is already in `line`, so back() is valid even for an empty text.
  if (line.back() != '\n') line.push_back('\n');
  // One write per line keeps concurrent lines whole.
  std::size_t written = 0;
  while (written < line.size()) {
    // A short write goes on from where it stopped; a failed one drops the rest.
    ssize_t w = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (w <= 0) break;
    written += static_cast<std::size_t>(w);
  }
}

void Fatal(std::string_view text) {
  Print(text);
  std::exit(1);
}

}  // namespace logger
