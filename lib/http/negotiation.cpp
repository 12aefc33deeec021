#include "lib/http/negotiation.h"

#include <zlib.h>

#include <cstdint>
#include <limits>

#include "lib/text/ascii.h"

namespace http {
namespace {

using text::TrimBlanks;

// Calls `visit` with each trimmed, non-empty item of a comma-separated list.
template <class Visit>
void ForEachItem(std::string_view list, Visit visit) {
  text::ForEachListItem(list, [&](std::string_view item) {
    if (!item.empty()) visit(item);
  });
}

// Whether the q-value among one Accept-Encoding item's ';'-separated
// parameters is above zero: absent means 1; "0", "0.0", "0.000" mean 0; a
// malformed value counts as 0, refusing rather than guessing.
bool QualityAboveZero(std::string_view params) {
  bool positive = true;
  while (!params.empty()) {
    const std::size_t semi = params.find(';');
    std::string_view param = TrimBlanks(params.substr(0, semi));
    if (param.size() >= 2 && (param[0] == 'q' || param[0] == 'Q') &&
        TrimBlanks(param.substr(1)).starts_with('=')) {
      std::string_view value = TrimBlanks(TrimBlanks(param.substr(1)).substr(1));
      if (value.empty() || (value[0] != '0' && value[0] != '1')) return false;
      positive = value[0] == '1';
      for (char ch : value.substr(1)) {
        if (ch != '.' && (ch < '0' || ch > '9')) return false;
        if (ch >= '1' && ch <= '9') positive = true;
      }
    }
    if (semi == std::string_view::npos) break;
    params.remove_prefix(semi + 1);
  }
  return positive;
}

std::string_view Opaque(std::string_view tag) {
  tag = TrimBlanks(tag);
  if (tag.starts_with("W/")) tag.remove_prefix(2);
  return tag;
}

}  // namespace

bool AcceptsGzip(std::string_view accept_encoding) {
  bool named = false, gzip = false, any = false;
  ForEachItem(accept_encoding, [&](std::string_view item) {
    const std::size_t semi = item.find(';');
    const std::string_view coding = TrimBlanks(item.substr(0, semi));
    const std::string_view params =
        semi == std::string_view::npos ? std::string_view() : item.substr(semi + 1);
    if (text::EqualsIgnoreCase(coding, "gzip") || text::EqualsIgnoreCase(coding, "x-gzip")) {
      named = true;
      gzip = gzip || QualityAboveZero(params);
    } else if (coding == "*") {
      any = QualityAboveZero(params);
    }
  });
  return named ? gzip : any;
}

bool IfNoneMatchHits(std::string_view if_none_match, std::string_view etag) {
  if (TrimBlanks(if_none_match) == "*") return true;
  bool hit = false;
  const std::string_view wanted = Opaque(etag);
  ForEachItem(if_none_match, [&](std::string_view item) { hit = hit || Opaque(item) == wanted; });
  return hit;
}

std::string StrongETag(std::string_view bytes, std::string_view suffix) {
  // FNV-1a of the bytes, then their length in decimal: stable across runs and builds,
  // which a client's stored tag needs after a restart.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char ch : bytes) {
    hash ^= static_cast<unsigned char>(ch);
    hash *= 1099511628211ull;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string tag = "\"";
  for (int shift = 60; shift >= 0; shift -= 4) tag += kHex[(hash >> shift) & 0xf];
  tag += '-';
  tag += std::to_string(bytes.size());
  tag += suffix;
  tag += '"';
  return tag;
}

namespace {

// The compressor of this thread, reset between bodies: a new one for every
// body costs more than compressing a page, since its 384 KiB of tables are
// fresh memory each time.
class Compressor {
 public:
  Compressor() = default;
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;
  ~Compressor() {
    if (ready_) deflateEnd(&stream_);
  }

  // The stream, ready for a new body; null when it cannot be made.
  z_stream* Fresh() {
    if (ready_ && deflateReset(&stream_) == Z_OK) return &stream_;
    if (ready_) deflateEnd(&stream_);
    stream_ = z_stream{};
    // 15 + 16: the largest window, with a gzip header and trailer.
    ready_ = deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    return ready_ ? &stream_ : nullptr;
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

}  // namespace

error::Expected<std::string> Gzip(std::string_view bytes) {
  if (bytes.size() > std::numeric_limits<uInt>::max()) return error::Fail("gzip: body too large");
  thread_local Compressor compressor;
  z_stream* stream = compressor.Fresh();
  if (stream == nullptr) return error::Fail("gzip: cannot start the compressor");
  std::string out(deflateBound(stream, static_cast<uLong>(bytes.size())), '\0');
  stream->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream->avail_in = static_cast<uInt>(bytes.size());
  stream->next_out = reinterpret_cast<Bytef*>(out.data());
  stream->avail_out = static_cast<uInt>(out.size());
  const int result = deflate(stream, Z_FINISH);
  const std::size_t written = out.size() - stream->avail_out;
  if (result != Z_STREAM_END) return error::Fail("gzip: compression failed");
  out.resize(written);
  out.shrink_to_fit();
  return out;
}

}  // namespace http
