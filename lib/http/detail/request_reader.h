#pragma once

// RequestReader reads HTTP/1.x requests from bytes as they arrive, without
// doing any I/O itself, so that the socket connection and the in-memory
// transport share one parser. Limits: request line and headers 4,096 bytes
// (431), body 4 MiB (413) unless a LargeBody of limits.h admits the request.
// The framing rules are in request_head.h.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>

#include "lib/error/error.h"
#include "lib/http/detail/exchange.h"
#include "lib/http/limits.h"

namespace http::detail {

inline constexpr std::size_t kHeaderLimit = 4096;
inline constexpr std::size_t kBodyLimit = 4 * 1024 * 1024;

class RequestReader {
 public:
  enum class State { kNeedMore, kDone, kFailed };
  struct Step {
    State state;
    std::size_t consumed;  // bytes of the input that belong to this request
  };

  // `large_bodies`, when given, must outlive the reader.
  explicit RequestReader(const std::vector<LargeBody>* large_bodies = nullptr);
  ~RequestReader();
  RequestReader(const RequestReader&) = delete;
  RequestReader& operator=(const RequestReader&) = delete;

  // Parses from `data`; on kDone the request is ready for Take().
  Step Feed(std::string_view data);
  // True once bytes of a request have arrived (the stream ending now cuts it short).
  bool CutShort() const;
  // True once the request line and headers are read (the body may follow).
  bool HeaderDone() const;
  // After the headers: the time the body may take, `general` unless a
  // LargeBody admitted the request.
  std::chrono::milliseconds BodyTimeout(std::chrono::milliseconds general) const;
  // After the headers of a request that waits for "100 Continue".
  bool WantsContinue() const;
  // The parsed request; the reader is ready for the next one.
  Request Take();
  // After kFailed: the framework's error for it (431, 413, 408 or 400).
  const error::Error& Failure() const { return failure_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  error::Error failure_;
};

// The path part of a request target as sent: without query or fragment; an
// absolute-form target ("http://host/a") gives its path ("/a").
std::string_view TargetPath(std::string_view target);

}  // namespace http::detail
