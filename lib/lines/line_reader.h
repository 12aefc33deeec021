#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "lib/error/error.h"

namespace lines {

// LineReader reads a file line by line. A line ends at a line feed; a
// carriage return right before the line feed is dropped; the last line needs
// no line feed. A line longer than kMaxLine bytes (before its line feed) is
// an error that ends the reading. The file is closed when the reader goes.
class LineReader {
 public:
  static constexpr std::size_t kMaxLine = 65535;

  // Opens path; the error reads "open PATH: reason".
  static error::Expected<LineReader> Open(const std::string& path);

  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&&) = delete;
  ~LineReader();

  // Reads the next line into `line`: true when there was one, false at the
  // end of the file, or the read or line-too-long error.
  error::Expected<bool> Next(std::string& line);

 private:
  LineReader(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  std::FILE* file_;
  std::string path_;
};

}  // namespace lines
