/*
 * Sends one mail per call over SMTP, and builds the IMailer the server uses from its settings.
 * Send writes header and text into a single message and hands it to smtp::SendMail with a fresh
 * mailerAuth, whose Start decides whether the connection may carry credentials and whose Next
 * answers the server's challenges. Init puts a MailQueue in front of a configured mailer, so its
 * callers queue mails rather than wait for that exchange.
 */
#include "internal/services/mailer/mailer.h"

#include <vector>

#include "internal/services/env/settings.h"
#include "internal/services/mailer/mail_queue.h"
#include "lib/text/ascii.h"
#include "lib/text/trim.h"

namespace mailer {
namespace {

constexpr std::string_view kContentType = "Content-Type: text/plain; charset=\"UTF-8\"";

bool IsLoopbackName(std::string_view name) {
  return name == "localhost" || name == "127.0.0.1" || name == "::1";
}

}  // namespace

// Enables the mailer without looking at the values; Init checks that none is empty before it comes
// here.
mailer::mailer(std::string host, std::string port, std::string user, std::string password)
    : isEnabled(true),
      host(std::move(host)),
      port(std::move(port)),
      user(std::move(user)),
      password(std::move(password)) {}

error::Expected<void> mailer::Send(std::string_view recipient, std::string_view subject,
                                   std::string_view text) const {
  return Send(recipient, subject, text, smtp::Limits{});
}

error::Expected<void> mailer::Send(std::string_view recipient, std::string_view subject,
                                   std::string_view text, const smtp::Limits& limits) const {
  if (!isEnabled) return {};

  // The LF before CR LF goes out as CR LF, the empty line ending the header.
  std::string message;
  message.append("To: ").append(recipient).append("\r\n");
  message.append("From: ").append(user).append("\r\n");
  message.append("Subject: ").append(subject).append("\r\n");
  message.append(kContentType).append("\n\r\n");
  message.append(text).append("\r\n");

  // The authenticator gets its own copies of both strings, so the mailer stays unchanged and Send
  // can be const.
  auto auth = GetMailerAuth(user, password);
  const std::vector<std::string> to{std::string(recipient)};
  return smtp::SendMail(host + ":" + port, *auth, user, to, message, limits);
}

std::unique_ptr<smtp::Auth> mailer::GetMailerAuth(std::string username, std::string password) const {
  return std::make_unique<mailerAuth>(std::move(username), std::move(password));
}

mailerAuth::mailerAuth(std::string username, std::string password)
    : username(std::move(username)), password(std::move(password)) {}

error::Expected<smtp::AuthStart> mailerAuth::Start(const smtp::ServerInfo& server) {
  if (!server.tls && !IsLoopbackName(server.name)) return error::Fail("unencrypted connection");
  // No initial response goes along with LOGIN, so name and password wait until the server asks for
  // them in Next.
  return smtp::AuthStart{"LOGIN", std::nullopt};
}

error::Expected<std::string> mailerAuth::Next(std::string_view fromServer, bool more) {
  std::string_view trimmed = text::TrimSpace(fromServer);
  // Trimming comes first so that the colon is the last character: " Username: " becomes
  // "Username:", then "Username", then "username".
  if (trimmed.ends_with(':')) trimmed.remove_suffix(1);
  const std::string challenge = text::AsciiLower(trimmed);
  // This must stand before the comparisons: once the server expects no more, its text is no
  // challenge and would otherwise end in the error below.
  if (!more) return std::string();
  if (challenge == "username") return username;
  if (challenge == "password") return password;
  return error::Fail("unexpected server challenge: " + challenge);
}

std::shared_ptr<interfaces::IMailer> Init(const interfaces::IEnv& env) {
  std::string host(text::TrimSpace(env.GetSMTPHost()));
  std::string port(text::TrimSpace(env.GetSMTPPort()));
  std::string user(text::TrimSpace(env.GetSMTPUser()));
  std::string password(text::TrimSpace(env.GetSMTPPassword()));
  // The values are already trimmed, so a setting of blanks counts as empty, and one empty setting
  // is enough to disable mail.
  if (host.empty() || port.empty() || user.empty() || password.empty()) {
    return std::shared_ptr<interfaces::IMailer>(std::make_shared<mailer>());
  }
  auto smtpMailer =
      std::make_shared<const mailer>(std::move(host), std::move(port), std::move(user), std::move(password));
  MailQueue::Options options;
  // Window and capacity keep their defaults of one minute and 100 mails, which is what makes this
  // number a rate per minute.
  options.ratePerWindow = static_cast<std::size_t>(env.GetSettings().mailRatePerMinute.value);
  return std::shared_ptr<interfaces::IMailer>(std::make_shared<MailQueue>(smtpMailer, options));
}

}  // namespace mailer
