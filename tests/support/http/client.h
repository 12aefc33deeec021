#pragma once

// A raw HTTP/1.1 test client: sends exact bytes to 127.0.0.1 and parses the
// answers as they came, so tests can check framing as well as content.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

// A free TCP port on 127.0.0.1 at the time of the call.
int FreePort();

// True when something accepts TCP connections on 127.0.0.1:port.
bool Accepts(int port);

// One HTTP answer as read off the wire.
struct HttpResponse {
  int status = 0;                                            // 0: nothing readable came back
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;
  std::string raw;  // the bytes the answer was read from (SendRaw: every byte received)

  // The value of header `name` (any case), repeated headers joined by ", ";
  // nullopt when absent.
  std::optional<std::string> Header(std::string_view name) const;
  // `raw` with the Date header's value replaced by "<date>".
  std::string RawWithoutDate() const;
};

// Parses the first answer in `raw`: head, then up to Content-Length bytes
// of body (none for a HEAD request or a 1xx/204/304 answer). Status 0 when
// no whole head is there.
HttpResponse ParseResponse(std::string_view raw, bool head_request = false);

// One connection to 127.0.0.1:port for several exchanges; reads wait at
// most 10 s for each arrival.
class HttpConnection {
 public:
  explicit HttpConnection(int port);  // throws std::runtime_error when it cannot connect
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  void Send(std::string_view bytes);
  // Stops sending; the server sees the end of the stream.
  void CloseWrite();
  // Reads one answer as ParseResponse frames it; nullopt when the stream
  // ends or stalls first.
  std::optional<HttpResponse> Read(bool head_request = false);
  // True when the server closed the connection (reads EOF) and nothing else came.
  bool ClosedByServer();

 private:
  bool Fill();
  int fd_ = -1;
  std::string pending_;
};

// One request on a fresh connection; the first answer, read by its length
// (status 0 when none came).
HttpResponse Exchange(int port, std::string_view request, bool head_request = false);

// Sends `raw_request` as it is on a new connection, reads until the server
// closes it (or 10 s pass) and parses the first answer; `raw` keeps every
// byte received.
HttpResponse SendRaw(int port, std::string_view raw_request);

// SendRaw of an HTTP/1.1 request with "Host" and "Connection: close" added
// before the given header lines (each ending in "\r\n") and, with a body,
// its Content-Length.
HttpResponse Request(int port, std::string_view method, std::string_view target,
                     std::string_view headers = "", std::string_view body = "");

// `text` as a form value that a browser posts: letters, digits and "-_."
// as they are, every other byte percent-escaped.
std::string FormEncode(std::string_view text);

}  // namespace testsupport
