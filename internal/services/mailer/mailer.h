#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "internal/interfaces/env.h"
#include "internal/interfaces/mailer.h"
#include "lib/smtp/smtp.h"

namespace mailer {

// mailer sends one mail synchronously through the configured SMTP server:
// STARTTLS when offered, LOGIN authentication, one connection per mail.
// Disabled (every Send succeeds at once and does nothing) unless all four
// settings were non-blank. Never changed after construction; never logs.
class mailer final : public interfaces::IMailer {
 public:
  mailer() = default;  // disabled
  mailer(std::string host, std::string port, std::string user, std::string password);

  error::Expected<void> Send(std::string_view recipient, std::string_view subject,
                             std::string_view text) const override;
  // Send with the given time limits (and cancel flag) for the exchange.
  error::Expected<void> Send(std::string_view recipient, std::string_view subject, std::string_view text,
                             const smtp::Limits& limits) const;

  // A new LOGIN authenticator for one send.
  std::unique_ptr<smtp::Auth> GetMailerAuth(std::string username, std::string password) const;

 private:
  bool isEnabled = false;
  std::string host;
  std::string port;
  std::string user;  // the login name, also the sender
  std::string password;
};

// mailerAuth answers the LOGIN mechanism's challenges "Username:" and
// "Password:" (in any letter case, with or without the colon, blanks
// around). It refuses, before any credential is sent, a connection without
// TLS to a server that is not on this machine.
class mailerAuth final : public smtp::Auth {
 public:
  mailerAuth(std::string username, std::string password);

  error::Expected<smtp::AuthStart> Start(const smtp::ServerInfo& server) override;
  error::Expected<std::string> Next(std::string_view fromServer, bool more) override;

 private:
  std::string username;
  std::string password;
};

// The mail sender made from the settings: without complete SMTP settings
// (trimmed of white space) a disabled mailer; otherwise a MailQueue over a
// mailer, limited to MAIL_RATE_PER_MINUTE mails a minute (0 for no limit).
std::shared_ptr<interfaces::IMailer> Init(const interfaces::IEnv& env);

}  // namespace mailer
