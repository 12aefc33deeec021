#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Socket plumbing shared by the scripted peer and the mail sink; not part of
// the support library's interface.

namespace smtptest {

class TestCertificates;

// Listener is a listening TCP socket on one address, on a port the kernel
// picked.
class Listener {
 public:
  explicit Listener(const std::string& host);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  unsigned short Port() const { return port_; }

  // The next connection's descriptor, or -1 once stop is set and no
  // connection is waiting.
  int Accept(const std::atomic<bool>& stop);

 private:
  int fd_ = -1;
  unsigned short port_ = 0;
};

// PeerConnection is the server side of one accepted connection: blocking
// reads and writes, each bounded by timeout, in plain text or, after
// AcceptTls, over TLS. Interrupt may be called from another thread to end
// a blocked read.
class PeerConnection {
 public:
  PeerConnection(int fd, std::chrono::milliseconds timeout);
  ~PeerConnection();
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  // The next line with its line end (a last line may lack it); nullopt when
  // the client has gone, the timeout passed or the line is absurdly long.
  std::optional<std::string> ReadLine();
  bool Write(std::string_view bytes);
  bool AcceptTls(const TestCertificates& certificates);
  bool Tls() const;
  void Interrupt();
  // True once a read found the connection closed by the client (rather than
  // timed out).
  bool ClientHungUp() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Strips a trailing LF or CR LF.
std::string WithoutLineEnd(std::string line);

}  // namespace smtptest
