/*
 * Unpacks gzip data held in memory with zlib, one buffer at a time, and accepts it only if the
 * stream ends exactly where the input does.
 */
#include "tests/support/http/gunzip.h"

#include <zlib.h>

namespace testsupport {

std::optional<std::string> Gunzip(std::string_view packed) {
  z_stream stream{};
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;  // 16: gzip framing
  std::string out;
  char buffer[16384];
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  stream.avail_in = static_cast<uInt>(packed.size());
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof(buffer);
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof(buffer) - stream.avail_out);
  }
  inflateEnd(&stream);
  // Truncated input leaves the loop with an error code instead of Z_STREAM_END. Bytes after the
  // end of the stream are refused too.
  if (result != Z_STREAM_END || stream.avail_in != 0) return std::nullopt;
  return out;
}

}  // namespace testsupport
