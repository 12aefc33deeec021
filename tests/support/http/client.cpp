/*
 * A blocking HTTP client over plain loopback sockets, with helpers to pick and probe ports.
 * Answers are read in two ways: HttpConnection cuts each one off by its Content-Length and keeps
 * surplus bytes in pending_ for the next Read, while SendRaw collects everything until the stream
 * ends and parses it afterwards. Both ways share ParseHead and BodyLength. Exchange is built on
 * HttpConnection, and Request on SendRaw.
 */
#include "tests/support/http/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

namespace testsupport {

namespace {

// HttpConnection allows this long for each wait, SendRaw for the whole answer.
constexpr int kWaitMs = 10000;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for negative values, which a plain char can
    // hold.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Parses the head at the start of `raw` into `response`; returns its length
// with the blank line, or npos when it is incomplete.
std::size_t ParseHead(std::string_view raw, HttpResponse& response) {
  std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string_view::npos) return end;
  std::string_view head = raw.substr(0, end);
  std::size_t line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  // In "HTTP/1.1 200" the code starts at offset 9 and ends at 12. A shorter line leaves the status
  // at 0.
  if (status_line.size() >= 12) response.status = std::atoi(std::string(status_line.substr(9, 3)).c_str());
  // The head was cut before its final line break, so line_end becomes npos on the last header, and
  // the loop ends after handling it.
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    std::size_t colon = line.find(':');
    // line_end has already moved on, so skipping a line without a colon still makes progress.
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return end + 4;
}

// The body's length; nullopt when the answer may have a body but gives no
// length (a proxy's chunked answer, say), so the body runs to the end.
std::optional<std::size_t> BodyLength(const HttpResponse& response, bool head_request) {
  const int s = response.status;
  // Tested before the header is read, because an answer to HEAD may state a Content-Length and
  // still carry no body.
  if (head_request || s / 100 == 1 || s == 204 || s == 304) return 0;
  std::optional<std::string> length = response.Header("Content-Length");
  if (!length) return std::nullopt;
  return std::stoul(*length);
}

// Returns a connected socket that the caller must close, or -1.
int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
// connection into an error instead of a SIGPIPE that would end the test process. An error stops
// the sending without a report.
void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

namespace {

// The lowest port the kernel hands out to outgoing connections.
int EphemeralLow() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  // Stays in force when the file cannot be opened, since the read then leaves the variable
  // untouched.
  int low = 32768;
  range >> low;
  return low;
}

// Whether nothing holds `port` on any IPv4 address, as the servers bind.
bool Bindable(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// A port below the kernel's range for outgoing connections: tests run side
// by side with thousands of clients, whose own ports would otherwise take a
// picked port before its server binds it. Random, so that tests starting
// together rarely pick the same one.
int FreePort() {
  // Each thread has its own generator, so no lock is needed. The process id is mixed in to set
  // apart processes that start together.
  static thread_local std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  const int high = EphemeralLow();
  // With the range starting at 32768 the picks run from 20768 to 32767. If it starts at 20000 or
  // lower, they begin at 1024, just above the privileged ports.
  const int low = high > 20000 ? high - 12000 : 1024;
  std::uniform_int_distribution<int> pick(low, high - 1);
  for (int tries = 0; tries < 200; ++tries) {
    const int port = pick(random);
    if (Bindable(port)) return port;
  }
  throw std::runtime_error("FreePort: no free port below the ephemeral range");
}

// The probe is a real connection, so the server sees a client that connects and leaves without
// sending anything.
bool Accepts(int port) {
  const int fd = Connect(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::optional<std::string> HttpResponse::Header(std::string_view name) const {
  std::optional<std::string> value;
  for (const auto& [k, v] : headers) {
    if (!EqualsIgnoreCase(k, name)) continue;
    // Two headers with values "a" and "b" give "a, b". A header that is present but empty gives an
    // empty string, not nullopt.
    value = value ? *value + ", " + v : v;
  }
  return value;
}

std::string HttpResponse::RawWithoutDate() const {
  std::string out = raw;
  std::size_t at = out.find("\r\nDate: ");
  if (at != std::string::npos) {
    // 8 is the length of "\r\nDate: ". The line break in the search keeps a header such as
    // "X-Date" from matching.
    std::size_t start = at + 8;
    std::size_t end = out.find("\r\n", start);
    out.replace(start, end - start, "<date>");
  }
  return out;
}

HttpResponse ParseResponse(std::string_view raw, bool head_request) {
  HttpResponse response;
  std::size_t head_len = ParseHead(raw, response);
  if (head_len == std::string_view::npos) return HttpResponse{};
  // Without a stated length the body is all that follows the head. If fewer bytes arrived than
  // stated, substr stops at the end and the body is short.
  const std::size_t body_len = BodyLength(response, head_request).value_or(raw.size() - head_len);
  response.raw = std::string(raw.substr(0, head_len + body_len));
  response.body = std::string(raw.substr(head_len, body_len));
  return response;
}

HttpConnection::HttpConnection(int port) : fd_(Connect(port)) {
  if (fd_ < 0) throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
}

HttpConnection::~HttpConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void HttpConnection::Send(std::string_view bytes) { SendAll(fd_, bytes); }

// Only the sending side is shut, so answers can still be read.
void HttpConnection::CloseWrite() { ::shutdown(fd_, SHUT_WR); }

// Reads more into pending_; false on EOF, error or when nothing comes in time.
bool HttpConnection::Fill() {
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, kWaitMs) <= 0) return false;
  char buf[65536];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) return false;
  pending_.append(buf, static_cast<std::size_t>(n));
  return true;
}

// Parses the head again from the start of pending_ after each arrival until it is whole, then
// waits for the body. Bytes of a following answer stay behind for the next call.
std::optional<HttpResponse> HttpConnection::Read(bool head_request) {
  HttpResponse response;
  std::size_t head_len;
  while ((head_len = ParseHead(pending_, response)) == std::string::npos) {
    response = HttpResponse();
    if (!Fill()) return std::nullopt;
  }
  // A connection kept open cannot end a body by closing: no length, no body.
  const std::size_t body_len = BodyLength(response, head_request).value_or(0);
  while (pending_.size() < head_len + body_len) {
    if (!Fill()) return std::nullopt;
  }
  response.raw = pending_.substr(0, head_len + body_len);
  response.body = pending_.substr(head_len, body_len);
  pending_.erase(0, head_len + body_len);
  return response;
}

// Unread bytes mean that something else came, so the answer is false. At the end of the stream
// poll reports the socket readable and recv returns 0; a reset connection counts as closed too.
bool HttpConnection::ClosedByServer() {
  if (!pending_.empty()) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, kWaitMs) <= 0) return false;
  char c;
  return ::recv(fd_, &c, 1, 0) <= 0;
}

// Throws when it cannot connect, whereas SendRaw returns status 0.
HttpResponse Exchange(int port, std::string_view request, bool head_request) {
  HttpConnection connection(port);
  connection.Send(request);
  std::optional<HttpResponse> response = connection.Read(head_request);
  return response ? *response : HttpResponse{};
}

HttpResponse SendRaw(int port, std::string_view raw_request) {
  const int fd = Connect(port);
  if (fd < 0) return HttpResponse{};
  SendAll(fd, raw_request);
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  char buf[8192];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Short waits let the loop look at the deadline about every 100 ms, even when nothing arrives.
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    received.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  HttpResponse response = ParseResponse(received, raw_request.starts_with("HEAD "));
  // Must follow the parsing, which reads `received` and would keep only the first answer in raw.
  response.raw = std::move(received);
  return response;
}

HttpResponse Request(int port, std::string_view method, std::string_view target, std::string_view headers,
                     std::string_view body) {
  // "Connection: close" asks the server to end the stream, which is what SendRaw waits for; on a
  // connection kept open it would read until its deadline.
  std::string raw = std::string(method) + " " + std::string(target) +
                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n" +
                    std::string(headers);
  if (!body.empty()) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  raw += "\r\n" + std::string(body);
  return SendRaw(port, raw);
}

std::string FormEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char ch : text) {
    if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.') {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      // The high four bits come first: a space, 0x20, becomes "%20". The unsigned loop variable
      // keeps both indexes within 0 to 15.
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return out;
}

}  // namespace testsupport
