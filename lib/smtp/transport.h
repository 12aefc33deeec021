#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lib/error/error.h"
#include "lib/smtp/smtp.h"

namespace smtp {

// Transport is the byte stream of one SMTP session: a TCP connection that
// can be upgraded to TLS once, with every operation bounded by Limits (the
// whole session's clock starts at construction). After a timeout or a
// network failure the connection is closed and every later operation
// fails. The destructor closes the connection. Not for concurrent use.
class Transport {
 public:
  explicit Transport(const Limits& limits);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // Resolves host and port and connects to the first address that answers.
  error::Expected<void> Connect(const std::string& host, const std::string& port);

  // Sends all of bytes.
  error::Expected<void> Write(std::string_view bytes);

  // Reads one line and returns it without its LF or CR LF. The limit for a
  // reply starts with StartReply, so that every line of a multi-line reply
  // shares it.
  void StartReply();
  error::Expected<std::string> ReadLine();

  // Performs the TLS client handshake, checking the certificate chain
  // against the default trusted roots and the certificate's names against
  // serverName (a DNS name or an IP address). Bytes received before it in
  // plain text are discarded, never read as if protected.
  error::Expected<void> StartTls(const std::string& serverName);
  bool Tls() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace smtp
