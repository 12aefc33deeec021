#pragma once

// The request and response of one exchange as the framework keeps them,
// independent of the transport (socket or in-memory) that carries them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/http/method.h"
#include "lib/http/shared_body.h"

namespace http::detail {

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// Value of the first header called `name` (any case); empty when absent.
std::string_view FindHeader(const Headers& headers, std::string_view name);
// Replaces every header called `name` by one with `value`.
void SetHeader(Headers& headers, std::string_view name, std::string_view value);
// Adds `value` to the header called `name`, joined to an earlier value by ", ".
void AppendHeader(Headers& headers, std::string_view name, std::string_view value);
void RemoveHeader(Headers& headers, std::string_view name);

struct Request {
  std::optional<Method> method;  // empty: a method the framework does not serve
  std::string target;            // the request target as sent, e.g. "/a/b?x=1"
  std::string path;              // the target's path as sent: no query, nothing decoded
  std::string matching_path;     // the path as the router compares it (MatchingPath)
  Headers headers;
  std::string body;
  std::string remote_address;  // the peer's IP address as text; empty when unknown
  unsigned version = 11;       // 10 or 11
  bool keep_alive = true;
  // When the request was whole: its handlers' deadline counts from here, on
  // the kept parts and the build alike.
  std::chrono::steady_clock::time_point read_at = std::chrono::steady_clock::now();
};

// A file served as the whole body of a response (kept open by the
// static-file cache); small files are held in memory as well.
class BodyFile {
 public:
  virtual ~BodyFile() = default;
  virtual std::uint64_t Size() const = 0;
  // The contents when they are held in memory, else null.
  virtual const std::string* Contents() const = 0;
  // Reads up to `size` bytes at `offset`; fewer only at the end or on error (-1).
  virtual long Read(std::uint64_t offset, char* out, std::size_t size) const = 0;
  // An open descriptor of the file, for sendfile.
  virtual int Descriptor() const = 0;
};

struct Response {
  int status = 200;
  Headers headers;  // all but Date, Content-Length and Connection
  std::string body;
  std::shared_ptr<const BodyFile> file;  // when set, the body is this file
  // When set (and no file), the body is these bytes, shared with other
  // responses and written from where they are, never copied.
  SharedBodyHandle shared_body;
  bool omit_body = false;  // HEAD: length as for GET, no body
  bool close = false;      // close the connection after it
  // Headers the application adds to every answer (Settings::headers), each
  // written unless `headers` has one of its name; shared, never copied.
  const Headers* default_headers = nullptr;

  // No body at all, whichever form it had.
  void ClearBody() {
    body.clear();
    file.reset();
    shared_body.reset();
  }
  std::uint64_t BodySize() const { return file ? file->Size() : MemoryBody().size(); }
  // The body when it is not a file.
  std::string_view MemoryBody() const { return shared_body ? shared_body->View() : std::string_view(body); }
};

}  // namespace http::detail
