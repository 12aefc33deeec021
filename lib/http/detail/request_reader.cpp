/*
 * Reads requests one after another from a byte stream that arrives in pieces. Feed first collects
 * a whole header block, has it checked and rewritten, and gives the rewritten form to the Beast
 * parser; the body then goes to the parser straight from the input. Between the two it settles the
 * size limit for the body, which can depend on path and headers. When Feed reports a finished
 * request, Take moves it out and readies the reader for the next one on the same stream.
 */
#include "lib/http/detail/request_reader.h"

#include <algorithm>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>

#include "lib/http/detail/request_head.h"
#include "lib/http/detail/router.h"
#include "lib/http/status.h"
#include "lib/text/ascii.h"

namespace http::detail {

namespace bhttp = boost::beast::http;

struct RequestReader::Impl {
  std::optional<bhttp::request_parser<bhttp::string_body>> parser;
  bool started = false;
  bool head_done = false;
  bool close_after = false;
  const std::vector<LargeBody>* large_bodies = nullptr;
  // The LargeBody that admitted the request under way, if any.
  const LargeBody* admitted = nullptr;

  void Reset() {
    parser.emplace();
    // The block is measured against kHeaderLimit before the parser sees it;
    // normalising it may add a few bytes.
    parser->header_limit(static_cast<std::uint32_t>(kHeaderLimit + 64));
    // The head goes in without a body limit; the limit for its path is set
    // once it is read (AdmitBody), before any byte of the body.
    parser->body_limit(large_bodies && !large_bodies->empty() ? boost::optional<std::uint64_t>()
                                                              : boost::optional<std::uint64_t>(kBodyLimit));
    // Lets one put carry on through several parts of the message where the parser would otherwise
    // stop after each.
    parser->eager(true);
    admitted = nullptr;
    started = false;
    head_done = false;
    close_after = false;
  }
};

namespace {
error::Error ReadFailure(const boost::system::error_code& ec) {
  if (ec == bhttp::error::header_limit) return NewError(status::kRequestHeaderFieldsTooLarge);
  if (ec == bhttp::error::body_limit) return NewError(status::kPayloadTooLarge);
  // A timeout is recognised by its message text, so error codes from different categories land
  // here alike.
  if (ec.message().find("timeout") != std::string::npos) return NewError(status::kRequestTimeout);
  return NewError(status::kBadRequest);
}

// Method names are case-sensitive: "get" is no method the framework serves.
std::optional<Method> ParseMethod(std::string_view name) {
  for (Method m : kMethods) {
    if (MethodName(m) == name) return m;
  }
  return std::nullopt;
}
// The LargeBody of the request whose head the parser holds, if one admits it.
const LargeBody* FindLargeBody(const std::vector<LargeBody>& bodies,
                               const bhttp::request_parser<bhttp::string_body>& parser) {
  const auto& msg = parser.get();
  const std::string path = MatchingPath(TargetPath(msg.target()));
  for (const LargeBody& body : bodies) {
    if (body.path != path) continue;
    // Without an admit function the path alone is enough. The first entry with this path decides:
    // if it declines, later entries are not tried.
    if (!body.admit) return &body;
    HeaderList headers;
    for (const auto& field : msg) headers.emplace_back(field.name_string(), field.value());
    return body.admit(headers) ? &body : nullptr;
  }
  return nullptr;
}

}  // namespace

// The reader keeps the pointer, not a copy, so the list has to outlive it. Null means the general
// body limit applies to every path.
RequestReader::RequestReader(const std::vector<LargeBody>* large_bodies) : impl_(std::make_unique<Impl>()) {
  impl_->large_bodies = large_bodies;
  impl_->Reset();
}
RequestReader::~RequestReader() = default;

// The caller drops the consumed bytes and passes the remainder again, followed by whatever has
// arrived since. An incomplete header block is not consumed and is checked again from its start on
// the next call. Bytes after a finished request are left alone, so pipelined requests work by
// calling Take and then Feed with the rest.
RequestReader::Step RequestReader::Feed(std::string_view data) {
  std::size_t total = 0;
  auto& parser = *impl_->parser;
  if (!impl_->head_done) {
    if (!impl_->started) {
      // Empty lines before a request line (some clients send one after a body) are skipped.
      while (total < data.size() && (data[total] == '\r' || data[total] == '\n')) ++total;
      // Skipped line ends count as consumed: for "\r\nGET" the result is 2 bytes, and the next
      // call starts at "GET".
      if (total == data.size()) return {State::kNeedMore, total};
      impl_->started = true;
    }
    RequestHead head = CheckRequestHead(data.substr(total), kHeaderLimit);
    if (head.state == RequestHead::State::kNeedMore) return {State::kNeedMore, total};
    if (head.state == RequestHead::State::kFailed) {
      failure_ = NewError(head.failure_status);
      return {State::kFailed, total};
    }
    boost::system::error_code ec;
    std::size_t fed = 0;
    // put may take just part of the block, hence the loop. need_more is no failure while bytes are
    // left; a put that takes nothing ends the loop, and the check below then refuses the
    // unfinished header.
    while (fed < head.block.size() && !parser.is_header_done()) {
      std::size_t n =
          parser.put(boost::asio::const_buffer(head.block.data() + fed, head.block.size() - fed), ec);
      fed += n;
      if (ec == bhttp::error::need_more) ec = {};
      if (ec || n == 0) break;
    }
    if (ec || !parser.is_header_done()) {
      failure_ = ec ? ReadFailure(ec) : NewError(status::kBadRequest);
      return {State::kFailed, total};
    }
    if (impl_->large_bodies && !impl_->large_bodies->empty()) {
      impl_->admitted = FindLargeBody(*impl_->large_bodies, parser);
      const std::uint64_t limit = impl_->admitted ? impl_->admitted->max_bytes : kBodyLimit;
      // A declared length over the limit is refused before any of the body is read. A chunked body
      // declares none, so it is stopped by the parser's limit, set below, while it is being read.
      if (parser.content_length() && *parser.content_length() > limit) {
        failure_ = NewError(status::kPayloadTooLarge);
        return {State::kFailed, total};
      }
      parser.body_limit(limit);
    }
    // The parser was fed the rewritten block, but the stream has to advance by the original one.
    total += head.size;
    impl_->head_done = true;
    impl_->close_after = head.close_after;
  }
  // A request without a body is done as soon as its header is, and skips this loop.
  while (!parser.is_done()) {
    if (total == data.size()) return {State::kNeedMore, total};
    boost::system::error_code ec;
    std::size_t n = parser.put(boost::asio::const_buffer(data.data() + total, data.size() - total), ec);
    total += n;
    // The bytes taken were added to the total first, so the caller does not send them again.
    if (ec == bhttp::error::need_more) return {State::kNeedMore, total};
    if (ec) {
      failure_ = ReadFailure(ec);
      return {State::kFailed, total};
    }
    // A put that takes nothing and finishes nothing would repeat forever on the same bytes;
    // waiting for more input breaks that.
    if (n == 0 && !parser.is_done()) return {State::kNeedMore, total};
  }
  return {State::kDone, total};
}

// True from the first byte of a request that is not a line end until Take resets the reader, so a
// stream that ends between requests is not cut short.
bool RequestReader::CutShort() const { return impl_->started; }

bool RequestReader::HeaderDone() const { return impl_->head_done; }

std::chrono::milliseconds RequestReader::BodyTimeout(std::chrono::milliseconds general) const {
  const LargeBody* body = impl_->admitted;
  if (!body || body->min_bytes_per_second == 0) return general;
  // A chunked body has no declared length, so the largest size admitted stands in for it. With
  // 10,000,000 bytes at 1,000,000 per second the result is 10,000 ms, and a general timeout of 5
  // seconds is raised to 10.
  const std::uint64_t bytes = impl_->parser->content_length().value_or(body->max_bytes);
  const auto scaled = std::chrono::milliseconds(bytes * 1000 / body->min_bytes_per_second);
  return std::max(general, scaled);
}

// Stays true until the body is complete, so the caller has to remember that it has already
// answered, as ServeBytes does with continue_sent.
bool RequestReader::WantsContinue() const {
  const auto& parser = *impl_->parser;
  if (!parser.is_header_done() || parser.is_done()) return false;
  const auto& msg = parser.get();
  if (msg.version() < 11) return false;
  auto it = msg.find(bhttp::field::expect);
  return it != msg.end() && text::EqualsIgnoreCase(it->value(), "100-continue");
}

// Meant to be called once Feed has returned kDone. release moves the message out and leaves the
// parser spent, so Reset has to come before the next Feed, and after close_after has been read.
Request RequestReader::Take() {
  auto msg = impl_->parser->release();
  Request r;
  // An unknown method leaves this empty rather than failing the read, so the choice of answer
  // stays with the code that handles the request.
  r.method = ParseMethod(msg.method_string());
  r.target = std::string(msg.target());
  r.path = std::string(TargetPath(r.target));
  r.matching_path = MatchingPath(r.path);
  r.version = msg.version();
  // Content-Length beside Transfer-Encoding: whoever sent it may frame the
  // stream differently, so nothing more is read from it.
  r.keep_alive = msg.keep_alive() && !impl_->close_after;
  r.headers.reserve(8);
  for (const auto& field : msg) {
    r.headers.push_back(Header{std::string(field.name_string()), std::string(field.value())});
  }
  r.body = std::move(msg.body());
  r.read_at = std::chrono::steady_clock::now();
  impl_->Reset();
  return r;
}

std::string_view TargetPath(std::string_view target) {
  if (!target.starts_with('/')) {
    // absolute-form: scheme "://" authority path
    std::size_t scheme = target.find("://");
    if (scheme != std::string_view::npos && scheme > 0 &&
        target.substr(0, scheme).find_first_of("/?#") == std::string_view::npos) {
      std::string_view rest = target.substr(scheme + 3);
      std::size_t path = rest.find_first_of("/?#");
      if (path == std::string_view::npos || rest[path] != '/') return "/";
      target = rest.substr(path);
    }
  }
  return target.substr(0, target.find_first_of("?#"));
}

}  // namespace http::detail
