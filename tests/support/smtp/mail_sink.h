#pragma once

// A permissive SMTP server for end-to-end tests: it accepts every mail sent
// to it, from any number of connections, at once or one after another, and
// keeps each for the test to read back. It speaks EHLO/HELO, STARTTLS (when
// given certificates), AUTH LOGIN, MAIL, RCPT, DATA, RSET, NOOP and QUIT.
// Example:
//
//   smtptest::MailSink sink;                       // plain text, any login
//   ... run the system with SMTP_HOST=127.0.0.1, SMTP_PORT=sink.Port() ...
//   auto mails = sink.WaitForMails(1, std::chrono::seconds(5));
//   // mails[0].data: the message as a mail server stores it
//
// With certificates it offers STARTTLS; trust them in the sending process
// (SSL_CERT_FILE=certificates.CaFile()).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace smtptest {

class TestCertificates;
class Listener;
class PeerConnection;

// One received mail.
struct Mail {
  std::string from;             // the MAIL FROM address, without angle brackets
  std::vector<std::string> to;  // the RCPT TO addresses
  std::string data;             // the message, CR LF line ends, dot-stuffing undone, without the final "."
  std::string login;            // the AUTH LOGIN user name, empty without login
  bool tls = false;             // sent over TLS
};

class MailSink {
 public:
  struct Options {
    std::string host = "127.0.0.1";                  // the address to listen on
    const TestCertificates* certificates = nullptr;  // offer STARTTLS with these
    std::string user;                                // when set, a login with user and password is
    std::string password;  // required before MAIL; otherwise any login (or none) passes
  };

  MailSink();
  explicit MailSink(Options options);
  ~MailSink();  // ends every connection
  MailSink(const MailSink&) = delete;
  MailSink& operator=(const MailSink&) = delete;

  unsigned short Port() const;
  std::vector<Mail> Mails() const;
  // Waits up to timeout until at least count mails arrived; returns all so far.
  std::vector<Mail> WaitForMails(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void AcceptLoop();
  void Serve(PeerConnection& client);

  Options options_;
  std::unique_ptr<Listener> listener_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Mail> mails_;
  std::vector<std::shared_ptr<PeerConnection>> clients_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace smtptest
