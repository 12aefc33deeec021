/*
 * Sends one HTTP request over a new loopback connection and splits the reply into status, headers
 * and body. Request composes the text and SendRaw transfers it, so a test can also pass malformed
 * text to SendRaw directly. The reply ends when the peer closes or 10 seconds have passed, which
 * is why Request asks for "Connection: close". A failed connect gives an untouched HttpResponse.
 */
#include "tests/support/process/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>

namespace testsupport {

// Parse stores names in lower case, so the lookup ignores case. A missing header and an empty one
// both read as "".
std::string HttpResponse::Header(std::string_view name) const {
  std::string key(name);
  std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = headers.find(key);
  return it == headers.end() ? std::string() : it->second;
}

namespace {

void Parse(HttpResponse& r) {
  std::size_t head_end = r.raw.find("\r\n\r\n");
  // An incomplete head leaves only raw filled.
  if (head_end == std::string::npos) return;
  std::string_view head(r.raw.data(), head_end);
  std::size_t line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  // "HTTP/1.1 200" has 12 characters, with the code at positions 9 to 11.
  if (status_line.size() < 12) return;
  r.status = std::stoi(std::string(status_line.substr(9, 3)));
  std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    // The last header line has no line break, since head was cut before it.
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    if (std::size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      auto& slot = r.headers[name];
      // Repeated headers are joined in order: "a" and then "b" read as "a, b".
      slot = slot.empty() ? std::string(value) : slot + ", " + std::string(value);
    }
    pos = end + 2;
  }
  std::string rest = r.raw.substr(head_end + 4);
  if (auto length = r.headers.find("content-length"); length != r.headers.end()) {
    // Cuts extra bytes but never pads: with a length of 4, 10 received bytes become 4 and 3 stay
    // 3. Chunked bodies are not decoded.
    rest.resize(std::min<std::size_t>(rest.size(), std::stoul(length->second)));
  }
  r.body = rest;
}

}  // namespace

HttpResponse SendRaw(int port, const std::string& raw_request) {
  HttpResponse r;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return r;
  }
  std::size_t sent = 0;
  while (sent < raw_request.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would kill the
    // test.
    ssize_t n = ::send(fd, raw_request.data() + sent, raw_request.size() - sent, MSG_NOSIGNAL);
    // Reading still follows, as the server may have answered before taking the whole request.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buf[8192];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Short waits let the loop check its deadline even when nothing arrives.
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    r.raw.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  Parse(r);
  return r;
}

// headers must be complete lines, each ending in "\r\n", because the next part follows directly.
HttpResponse Request(int port, std::string_view method, std::string_view target, std::string_view headers,
                     std::string_view body) {
  std::string raw = std::string(method) + " " + std::string(target) +
                    " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n" +
                    std::string(headers);
  if (!body.empty()) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  raw += "\r\n" + std::string(body);
  return SendRaw(port, raw);
}

}  // namespace testsupport
