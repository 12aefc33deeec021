#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error/error.h"

namespace smtp {

// ServerInfo is what an authenticator learns about the server before it
// chooses a mechanism: the server's name (the host part of the address),
// whether the connection is already protected by TLS, and the mechanisms
// the server announced with its AUTH extension (possibly none).
struct ServerInfo {
  std::string name;
  bool tls = false;
  std::vector<std::string> mechanisms;
};

// AuthStart is an authenticator's opening move: the mechanism to ask for
// and, optionally, an initial response sent along with the AUTH command.
struct AuthStart {
  std::string mechanism;
  std::optional<std::string> initialResponse;
};

// Auth is one SASL authentication, made fresh for each send. Start fails to
// refuse the server (no credential is sent then); Next receives each
// challenge already decoded from base64 with more == true and returns the
// answer, and is called once more with the success reply's text and
// more == false, when its answer is not sent. A failure of Next abandons
// the authentication.
class Auth {
 public:
  virtual ~Auth() = default;
  virtual error::Expected<AuthStart> Start(const ServerInfo& server) = 0;
  virtual error::Expected<std::string> Next(std::string_view fromServer, bool more) = 0;
};

// Limits bound one send: connecting (name lookup included), each reply of
// the server (each write and the TLS handshake too), and the whole send.
// Running out of any of them fails the send. When cancel is set and turns
// true (from another thread), the send in progress ends within about 50 ms
// with "smtp: send cancelled".
struct Limits {
  std::chrono::milliseconds connect = std::chrono::seconds(10);
  std::chrono::milliseconds reply = std::chrono::seconds(30);
  std::chrono::milliseconds total = std::chrono::seconds(60);
  const std::atomic<bool>* cancel = nullptr;
};

// SendMail delivers one message over a connection of its own to address
// ("host:port", "[v6-address]:port"): it says EHLO (HELO when refused),
// upgrades to TLS when the server offers STARTTLS (verifying the
// certificate against the default trusted roots and the host name), then,
// after EHLO, authenticates through auth (the server must offer AUTH), and
// sends the envelope, the message (line ends normalised to CR LF,
// dot-stuffed; a UTF-8 subject as RFC 2047 encoded words unless the server
// announced SMTPUTF8, see WithEncodedSubject) and QUIT, whose reply decides
// the result. A sender or
// recipient containing CR or LF fails before connecting. A reply with an
// unexpected code fails with "%03d %s" (code and the server's text). The
// connection is closed however the send ends. Safe to call from several
// threads at once; nothing is thrown.
error::Expected<void> SendMail(std::string_view address, Auth& auth, std::string_view from,
                               std::span<const std::string> to, std::string_view message,
                               const Limits& limits = {});

}  // namespace smtp
