/*
 * Wraps the listening socket and the accepted connections that the SMTP test servers run on.
 * Listener polls for a client so that a stop flag can end the wait. PeerConnection gathers
 * received bytes in a buffer and hands them out line by line. Reads and writes use TLS once
 * AcceptTls has set the SSL object and the bare socket before that, with the same socket timeouts
 * bounding both.
 */
#include "tests/support/smtp/peer_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "tests/support/smtp/certificates.h"

namespace smtptest {
namespace {

// 1,048,576 bytes; ReadLine gives up once more than this is buffered without a line end.
constexpr std::size_t kMaxLine = 1 << 20;

// Reports errno, so call it directly after the failed system call.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("smtp test peer: " + what + ": " + std::strerror(errno));
}

}  // namespace

// The zeroed address leaves the port at 0, which makes bind pick a free one; getsockname then
// reads it back. v4 and v6 are two views of the same storage, and only the one matching ss_family
// is meaningful.
Listener::Listener(const std::string& host) {
  sockaddr_storage address{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    length = sizeof *v6;
  } else {
    throw std::runtime_error("smtp test peer: not an IP address: " + host);
  }
  fd_ = socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) Fail("socket");
  if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0) Fail("bind " + host);
  if (listen(fd_, 16) != 0) Fail("listen");
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) Fail("getsockname");
  port_ = ntohs(address.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
}

Listener::~Listener() { close(fd_); }

int Listener::Accept(const std::atomic<bool>& stop) {
  for (;;) {
    pollfd waiting{fd_, POLLIN, 0};
    // Waking every 20 ms bounds how late a stop is noticed. Readiness is tested before stop, so a
    // connection already queued when stop is set is still accepted.
    int ready = poll(&waiting, 1, 20);
    if (ready > 0) return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (stop.load()) return -1;
  }
}

// Owns the descriptor and the TLS objects. The descriptor is closed last, because SSL_set_fd
// leaves closing it to the caller.
struct PeerConnection::Impl {
  int fd = -1;
  SSL_CTX* context = nullptr;
  SSL* ssl = nullptr;
  std::string buffer;
  bool hungUp = false;

  ~Impl() {
    if (ssl) SSL_free(ssl);
    if (context) SSL_CTX_free(context);
    close(fd);
  }

  // Returns the byte count, or 0 or less on a close, an error or a timeout. Only a timeout leaves
  // hungUp unset; over TLS it shows up as SSL_ERROR_WANT_READ.
  long Receive(char* data, std::size_t size) {
    long n = 0;
    bool timedOut = false;
    if (ssl) {
      n = SSL_read(ssl, data, static_cast<int>(size));
      timedOut = n <= 0 && SSL_get_error(ssl, static_cast<int>(n)) == SSL_ERROR_WANT_READ;
      // Must follow SSL_get_error, which looks at the error queue; leftovers there would distort
      // the result of a later call on this thread.
      ERR_clear_error();
    } else {
      n = recv(fd, data, size, 0);
      timedOut = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    if (n <= 0 && !timedOut) hungUp = true;
    return n;
  }
};

PeerConnection::PeerConnection(int fd, std::chrono::milliseconds timeout) : impl_(std::make_unique<Impl>()) {
  // Writing to a client that has gone must fail, not end the test process;
  // OpenSSL writes with plain write(2).
  static std::once_flag ignorePipe;
  std::call_once(ignorePipe, [] { std::signal(SIGPIPE, SIG_IGN); });
  impl_->fd = fd;
  // 2500 ms becomes 2 s and 500000 µs. A zero timeout would mean no limit at all.
  timeval limit{static_cast<time_t>(timeout.count() / 1000),
                static_cast<suseconds_t>(timeout.count() % 1000 * 1000)};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

PeerConnection::~PeerConnection() = default;

std::optional<std::string> PeerConnection::ReadLine() {
  std::string& buffer = impl_->buffer;
  for (;;) {
    // Bytes after the first line end stay buffered: after "A\r\nB\r\n" arrives, the second call
    // returns "B\r\n" without touching the socket.
    if (std::size_t end = buffer.find('\n'); end != std::string::npos) {
      std::string line = buffer.substr(0, end + 1);
      buffer.erase(0, end + 1);
      return line;
    }
    if (buffer.size() > kMaxLine) return std::nullopt;
    char chunk[4096];
    long n = impl_->Receive(chunk, sizeof chunk);
    if (n <= 0) {
      if (buffer.empty()) return std::nullopt;
      // An unfinished line is handed out once, on a close or a timeout alike; the swap empties the
      // buffer.
      std::string last;
      last.swap(buffer);
      return last;
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

bool PeerConnection::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    long n = impl_->ssl ? SSL_write(impl_->ssl, bytes.data(), static_cast<int>(bytes.size()))
                        : send(impl_->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    // A write may take only part of the bytes, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool PeerConnection::AcceptTls(const TestCertificates& certificates) {
  // Plain text read ahead of the handshake must not be taken for lines sent over TLS.
  impl_->buffer.clear();
  impl_->context = SSL_CTX_new(TLS_server_method());
  if (!impl_->context ||
      SSL_CTX_use_certificate_chain_file(impl_->context, certificates.CertFile().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(impl_->context, certificates.KeyFile().c_str(), SSL_FILETYPE_PEM) != 1) {
    ERR_clear_error();
    return false;
  }
  impl_->ssl = SSL_new(impl_->context);
  if (!impl_->ssl || SSL_set_fd(impl_->ssl, impl_->fd) != 1 || SSL_accept(impl_->ssl) != 1) {
    ERR_clear_error();
    if (impl_->ssl) SSL_free(impl_->ssl);
    // Keeps Tls() false and stops the destructor from freeing the object a second time. The
    // context is left for the destructor.
    impl_->ssl = nullptr;
    return false;
  }
  return true;
}

bool PeerConnection::Tls() const { return impl_->ssl != nullptr; }

bool PeerConnection::ClientHungUp() const { return impl_->hungUp; }

// Shuts the socket down instead of closing it: a read blocked in another thread returns, while the
// descriptor number stays reserved until the destructor.
void PeerConnection::Interrupt() { shutdown(impl_->fd, SHUT_RDWR); }

// Removes at most one LF and then one CR, so "a\r\r\n" becomes "a\r".
std::string WithoutLineEnd(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace smtptest
