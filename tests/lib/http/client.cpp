/*
 * Talks to a server over loopback in raw bytes and cuts what comes back into replies. Client::Read
 * lets Fill gather bytes in pending_, finds the head with ParseHead, takes the body's size from
 * Content-Length and removes just that reply, so the bytes of a following one stay for the next
 * Read. ParseReply makes the same cut in bytes already in memory. A reply without Content-Length
 * counts as having no body.
 */
#include "tests/lib/http/client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace http_test {

namespace {
bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Parses the head in `raw`; returns its length or npos when incomplete.
std::size_t ParseHead(std::string_view raw, Reply& reply) {
  std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string_view::npos) return end;
  std::string_view head = raw.substr(0, end);
  std::size_t line_end = head.find("\r\n");
  std::string_view status_line = head.substr(0, line_end);
  // In "HTTP/1.1 200 OK" the code is the three characters from offset 9, so 12 is the shortest
  // line that holds one.
  if (status_line.size() >= 12) reply.status = std::atoi(std::string(status_line.substr(9, 3)).c_str());
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    std::size_t colon = line.find(':');
    // line_end already points past this line, so skipping it still moves the loop on.
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ')) value.remove_prefix(1);
    reply.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return end + 4;
}

// These answers may name a Content-Length without sending a body, as for HEAD; waiting for those
// bytes would run into the timeout.
bool NoBody(int status, bool head) { return head || status / 100 == 1 || status == 204 || status == 304; }
}  // namespace

std::optional<std::string> Reply::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (IEquals(k, name)) return v;
  }
  return std::nullopt;
}

std::string Reply::RawWithoutDate() const {
  std::string out = raw;
  std::size_t at = out.find("\r\nDate: ");
  if (at != std::string::npos) {
    // "\r\nDate: " is 8 characters long. Its leading line break keeps the search from matching
    // inside a name such as "X-Date".
    std::size_t start = at + 8;
    std::size_t end = out.find("\r\n", start);
    out.replace(start, end - start, "<date>");
  }
  return out;
}

Served::Served(http::Settings settings) : app_(std::move(settings)) {}
Served::~Served() { app_.Shutdown(); }

void Served::Start() {
  // Port 0 lets the system choose a free port; the result carries the real one.
  auto port = app_.Start("127.0.0.1:0");
  if (!port) throw std::runtime_error("cannot start: " + port.error().Text());
  port_ = *port;
}

Client::Client(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("cannot connect");
  }
}

Client::~Client() {
  if (fd_ >= 0) ::close(fd_);
}

void Client::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end the
    // test process. One call may take only part of the bytes, hence the loop.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Client::CloseWrite() { ::shutdown(fd_, SHUT_WR); }

// Reads more into pending_, waiting at most 10 s; false on EOF, error or timeout.
bool Client::Fill() {
  pollfd p{fd_, POLLIN, 0};
  // The limit starts anew with each call, so a reply that trickles in may take longer than 10 s in
  // all.
  if (::poll(&p, 1, 10000) <= 0) return false;
  char buf[65536];
  ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
  if (n <= 0) return false;
  pending_.append(buf, static_cast<std::size_t>(n));
  return true;
}

std::optional<Reply> Client::Read(bool head_request) {
  Reply reply;
  std::size_t head_len;
  while ((head_len = ParseHead(pending_, reply)) == std::string::npos) {
    reply = Reply();
    if (!Fill()) return std::nullopt;
  }
  std::size_t body_len = 0;
  if (!NoBody(reply.status, head_request)) {
    if (auto cl = reply.Header("Content-Length")) body_len = std::stoul(*cl);
  }
  while (pending_.size() < head_len + body_len) {
    if (!Fill()) return std::nullopt;
  }
  reply.raw = pending_.substr(0, head_len + body_len);
  reply.body = pending_.substr(head_len, body_len);
  pending_.erase(0, head_len + body_len);
  return reply;
}

bool Client::ClosedByServer() {
  // Bytes left over from an earlier Read mean that something else did come.
  if (!pending_.empty()) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 10000) <= 0) return false;
  char c;
  // 0 is the end of the stream; an error such as a reset counts as closed too.
  return ::recv(fd_, &c, 1, 0) <= 0;
}

Reply Exchange(int port, std::string_view request, bool head_request) {
  Client client(port);
  client.Send(request);
  std::optional<Reply> reply = client.Read(head_request);
  return reply ? *reply : Reply{};
}

Reply ParseReply(std::string_view raw, bool head_request) {
  Reply reply;
  std::size_t head_len = ParseHead(raw, reply);
  if (head_len == std::string_view::npos) return Reply{};
  std::size_t body_len = 0;
  if (!NoBody(reply.status, head_request)) {
    if (auto cl = reply.Header("Content-Length")) body_len = std::stoul(*cl);
  }
  // substr stops at the end of `raw`, so a body cut short comes back shorter, where Read would
  // wait for the rest and then give nullopt.
  reply.raw = std::string(raw.substr(0, head_len + body_len));
  reply.body = std::string(raw.substr(head_len, body_len));
  return reply;
}

}  // namespace http_test
