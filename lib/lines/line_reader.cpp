/*
 * Reads lines through a C stdio stream that one LineReader owns at a time and closes when
 * destroyed.
 */
#include "lib/lines/line_reader.h"

#include <cerrno>
#include <cstring>

namespace lines {

error::Expected<LineReader> LineReader::Open(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return error::Fail("open " + path + ": " + std::strerror(errno));
  return LineReader(file, path);
}

LineReader::LineReader(LineReader&& other) noexcept : file_(other.file_), path_(std::move(other.path_)) {
  // Without this both readers would close the same stream.
  other.file_ = nullptr;
}

LineReader::~LineReader() {
  if (file_ != nullptr) std::fclose(file_);
}

error::Expected<bool> LineReader::Next(std::string& line) {
  line.clear();
  // Tells an empty line (true) from the end of the file (false).
  bool any = false;
  for (int c; (c = std::getc(file_)) != EOF;) {
    any = true;
    if (c == '\n') break;
    // Tested after the line feed, so exactly kMaxLine bytes still pass.
    if (line.size() == kMaxLine) return error::Fail("read " + path_ + ": line too long");
    line.push_back(static_cast<char>(c));
  }
  if (std::ferror(file_)) return error::Fail("read " + path_ + ": " + std::strerror(errno));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

}  // namespace lines
