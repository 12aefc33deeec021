/*
 * Gives an SMTP session blocking calls with time limits on top of Asio's asynchronous operations.
 * Connect, Write, ReadLine and StartTls each start one operation whose handlers fill the local
 * `done` and `result`, then let Impl::Run drive the io_context until it finishes, its deadline
 * passes or a cancel is seen. Connect comes first; StartReply sets the deadline and byte count
 * that the ReadLine calls after it share; StartTls moves reads and writes from the socket to the
 * TLS stream. A timeout or a failed operation closes the connection, which ends the conversation.
 */
#include "lib/smtp/transport.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <optional>

namespace smtp {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// RFC 5321 allows 512 bytes per reply line; these only stop a runaway peer.
constexpr std::size_t kMaxLine = 64 * 1024;
constexpr std::size_t kMaxReply = 1024 * 1024;
constexpr std::chrono::milliseconds kCancelPoll{50};

}  // namespace

struct Transport::Impl {
  // The total limit runs from construction, so it covers connecting too. Starting `replyDeadline`
  // at `end` keeps a ReadLine bounded even before the first StartReply.
  explicit Impl(const Limits& l) : limits(l), end(Clock::now() + l.total), replyDeadline(end) {}

  // A copy, but `cancel` still points at the caller's flag, which must outlive the transport.
  Limits limits;
  Clock::time_point end;
  Clock::time_point replyDeadline;
  std::size_t replyBytes = 0;
  std::string buffer;  // received, not yet returned as lines
  bool secure = false;

  // Destroyed in reverse order: the TLS stream before the socket it wraps,
  // the socket before its io_context.
  asio::io_context io;
  tcp::resolver resolver{io};
  tcp::socket socket{io};
  std::optional<asio::ssl::context> tlsContext;
  std::optional<asio::ssl::stream<tcp::socket&>> tls;

  // With a 30 s limit and 12 s of the total left, this returns `end` itself, and Timeout relies on
  // that equality to tell which limit ran out.
  Clock::time_point Within(std::chrono::milliseconds limit) const {
    return std::min(Clock::now() + limit, end);
  }

  // Runs the operation started just before until it has set done or the
  // deadline passes. On timeout the connection is closed, and the aborted
  // handlers are run before returning, so none outlives the caller's frame.
  bool Run(const bool& done, Clock::time_point deadline) {
    // An io_context that ran out of work stays stopped; without the restart, the next operation's
    // handlers would not run.
    io.restart();
    if (limits.cancel == nullptr) {
      io.run_until(deadline);
    } else {
      // Short slices, so that a cancel is noticed while the peer is silent.
      while (!done && !io.stopped() && !Cancelled() && Clock::now() < deadline) {
        io.run_until(std::min(deadline, Clock::now() + kCancelPoll));
      }
    }
    // A finished operation counts even when the deadline or a cancel arrived at the same moment.
    if (done) return true;
    Close();
    io.restart();
    io.run();
    return false;
  }

  // Drops the TCP connection at once, with no TLS shutdown exchange. Errors are ignored, so
  // closing again, as the destructor does after a failure, does no harm.
  void Close() {
    boost::system::error_code ignored;
    resolver.cancel();
    socket.close(ignored);
  }

  bool Cancelled() const { return limits.cancel != nullptr && limits.cancel->load(); }

  error::Error Timeout(Clock::time_point deadline, std::string_view what) const {
    // Run returns false for a cancel as well as a timeout, so the flag is looked at first.
    if (Cancelled()) return error::Error("smtp: send cancelled");
    if (deadline == end) {
      // Whole seconds print as seconds: 60000 gives "60 s", 1500 gives "1500 ms".
      auto ms = limits.total.count();
      return error::Error("smtp: timed out: the send took longer than " +
                          (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms"));
    }
    return error::Error("smtp: timed out " + std::string(what));
  }

  // A failed operation leaves the session unusable.
  error::Error Failure(const boost::system::error_code& ec) {
    Close();
    return error::Error(ec.message());
  }

  // `operation` must be generic, since the socket and the TLS stream are different types and its
  // body is compiled for both.
  template <class Operation>
  void WithStream(Operation&& operation) {
    if (tls) {
      operation(*tls);
    } else {
      operation(socket);
    }
  }
};

Transport::Transport(const Limits& limits) : impl_(std::make_unique<Impl>(limits)) {}

Transport::~Transport() { impl_->Close(); }

error::Expected<void> Transport::Connect(const std::string& host, const std::string& port) {
  Impl& s = *impl_;
  bool done = false;
  boost::system::error_code result;
  // A name lookup in progress cannot be interrupted; the system resolver's
  // own timeouts bound it.
  s.resolver.async_resolve(
      host, port, [&](const boost::system::error_code& ec, tcp::resolver::results_type found) {
        if (ec) {
          result = ec;
          done = true;
          return;
        }
        // Tries the found endpoints in turn until one accepts. `done` stays false between lookup
        // and connect, so a single deadline covers both.
        asio::async_connect(s.socket, found,
                            [&](const boost::system::error_code& connectError, const tcp::endpoint&) {
                              result = connectError;
                              done = true;
                            });
      });
  auto deadline = s.Within(s.limits.connect);
  if (!s.Run(done, deadline))
    return std::unexpected(s.Timeout(deadline, "connecting to " + host + ":" + port));
  if (result) {
    s.Close();
    return error::Fail("smtp: connect to " + host + ":" + port + ": " + result.message());
  }
  return {};
}

error::Expected<void> Transport::Write(std::string_view bytes) {
  Impl& s = *impl_;
  bool done = false;
  boost::system::error_code result;
  s.WithStream([&](auto& stream) {
    // The bytes are not copied; they need only live until this method returns, because Run leaves
    // no handler pending.
    asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()),
                      [&](const boost::system::error_code& ec, std::size_t) {
                        result = ec;
                        done = true;
                      });
  });
  auto deadline = s.Within(s.limits.reply);
  if (!s.Run(done, deadline)) return std::unexpected(s.Timeout(deadline, "sending to the server"));
  if (result) return std::unexpected(s.Failure(result));
  return {};
}

void Transport::StartReply() {
  // One deadline serves the whole reply, so a server sending its lines slowly cannot stretch the
  // limit line by line.
  impl_->replyDeadline = impl_->Within(impl_->limits.reply);
  impl_->replyBytes = 0;
}

error::Expected<std::string> Transport::ReadLine() {
  Impl& s = *impl_;
  bool done = false;
  boost::system::error_code result;
  std::size_t length = 0;
  s.WithStream([&](auto& stream) {
    // The read may take in more than one line; what follows the LF stays in `buffer`, and a later
    // call finds it there before reading from the stream.
    asio::async_read_until(stream, asio::dynamic_buffer(s.buffer, kMaxLine), '\n',
                           [&](const boost::system::error_code& ec, std::size_t n) {
                             result = ec;
                             length = n;
                             done = true;
                           });
  });
  if (!s.Run(done, s.replyDeadline)) {
    return std::unexpected(s.Timeout(s.replyDeadline, "waiting for the server's reply"));
  }
  // Asio reports not_found when the buffer has reached kMaxLine without an LF in it.
  if (result == asio::error::not_found) {
    s.Close();
    return error::Fail("smtp: reply line too long");
  }
  if (result) return std::unexpected(s.Failure(result));
  s.replyBytes += length;
  if (s.replyBytes > kMaxReply) {
    s.Close();
    return error::Fail("smtp: reply too long");
  }
  // `length` counts the LF: "250 OK\r\n" has length 8, the first 7 bytes are taken, and dropping
  // the CR leaves "250 OK".
  std::string line = s.buffer.substr(0, length - 1);
  s.buffer.erase(0, length);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

error::Expected<void> Transport::StartTls(const std::string& serverName) {
  Impl& s = *impl_;
  if (serverName.empty()) return error::Fail("smtp: no server name to check the certificate against");
  // Bytes received before the handshake came unprotected; kept, they would later be read as
  // replies sent over TLS.
  s.buffer.clear();

  boost::system::error_code ec;
  s.tlsContext.emplace(asio::ssl::context::tls_client);
  s.tlsContext->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                                asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                                asio::ssl::context::no_tlsv1_1,
                            ec);
  // The default paths honour SSL_CERT_FILE and SSL_CERT_DIR.
  if (!ec) s.tlsContext->set_default_verify_paths(ec);
  // With verify_peer, a certificate that fails the chain or name check fails the handshake, so the
  // expected name has to be set before the handshake starts.
  if (!ec) s.tlsContext->set_verify_mode(asio::ssl::verify_peer, ec);
  if (ec) return std::unexpected(s.Failure(ec));

  s.tls.emplace(s.socket, *s.tlsContext);
  SSL* ssl = s.tls->native_handle();
  // The parameters still belong to `ssl` and must not be freed here.
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // A wildcard must fill its whole label: "*.example.org" can match, "mx*.example.org" cannot.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  boost::system::error_code notAddress;
  asio::ip::make_address(serverName, notAddress);
  // A name that does not parse as an IP address is checked as a host name and also sent as SNI; an
  // address is compared with the certificate's IP entries and sends no SNI, which carries host
  // names only.
  bool named = notAddress ? X509_VERIFY_PARAM_set1_host(param, serverName.data(), serverName.size()) == 1 &&
                                SSL_set_tlsext_host_name(ssl, serverName.c_str()) == 1
                          : X509_VERIFY_PARAM_set1_ip_asc(param, serverName.c_str()) == 1;
  if (!named) {
    s.Close();
    return error::Fail("smtp: cannot check the certificate against the server name " + serverName);
  }

  bool done = false;
  boost::system::error_code result;
  s.tls->async_handshake(asio::ssl::stream_base::client,
                         [&](const boost::system::error_code& handshakeError) {
                           result = handshakeError;
                           done = true;
                         });
  auto deadline = s.Within(s.limits.reply);
  if (!s.Run(done, deadline)) return std::unexpected(s.Timeout(deadline, "in the TLS handshake"));
  if (result) {
    std::string text = "smtp: TLS handshake: " + result.message();
    // The handshake error alone seldom says what was wrong with the certificate, so the
    // verification reason is added when there is one.
    if (long verify = SSL_get_verify_result(ssl); verify != X509_V_OK) {
      text += std::string(": ") + X509_verify_cert_error_string(verify);
    }
    s.Close();
    return error::Fail(text);
  }
  // Set only after a verified handshake, so Tls() stays false while one is under way or has
  // failed.
  s.secure = true;
  return {};
}

bool Transport::Tls() const { return impl_->secure; }

}  // namespace smtp
