/*
 * Checks the mail sink by sending to it with the real SMTP client over loopback. Send logs in
 * through Login and delivers one message; the sink then returns what it kept, with sender,
 * recipients, text, login name and whether TLS was in use. The second test gives the sink
 * certificates and required credentials and sends from four threads at once.
 */
#include "tests/support/smtp/mail_sink.h"

#include <gtest/gtest.h>

#include <thread>

#include "lib/smtp/smtp.h"
#include "tests/support/smtp/certificates.h"

namespace {

using namespace std::chrono_literals;

// LOGIN with fixed credentials, on any connection.
class Login : public smtp::Auth {
 public:
  explicit Login(std::string password = "secret") : password_(std::move(password)) {}
  error::Expected<smtp::AuthStart> Start(const smtp::ServerInfo&) override {
    return smtp::AuthStart{"LOGIN", std::nullopt};
  }
  error::Expected<std::string> Next(std::string_view fromServer, bool more) override {
    // With more false the server expects no answer, so the text returned is empty.
    if (!more) return std::string();
    if (fromServer == "Username:") return std::string("user");
    if (fromServer == "Password:") return password_;
    return error::Fail("unexpected challenge");
  }

 private:
  std::string password_;
};

error::Expected<void> Send(const smtptest::MailSink& sink, const std::string& to, const std::string& message,
                           const std::string& password = "secret") {
  Login auth(password);
  return smtp::SendMail("127.0.0.1:" + std::to_string(sink.Port()), auth, "blog@example.com",
                        std::vector<std::string>{to}, message);
}

TEST(MailSink, KeepsEveryMailInOrder) {
  smtptest::MailSink sink;

  for (std::string to : {"a@example.com", "b@example.com", "c@example.com"}) {
    auto sent = Send(sink, to, "Subject: " + to + "\n\n.dotted\r\nend");
    ASSERT_TRUE(sent.has_value()) << sent.error().Text();
  }

  auto mails = sink.WaitForMails(3, 5s);
  ASSERT_EQ(mails.size(), 3u);
  EXPECT_EQ(mails[1].from, "blog@example.com");
  EXPECT_EQ(mails[1].to, std::vector<std::string>{"b@example.com"});
  // On the way lone line feeds became CRLF and the last line gained one, while the leading dot,
  // doubled by SMTP in transit, is single again.
  EXPECT_EQ(mails[1].data, "Subject: b@example.com\r\n\r\n.dotted\r\nend\r\n");
  EXPECT_EQ(mails[1].login, "user");
  EXPECT_FALSE(mails[1].tls);
}

TEST(MailSink, TlsAndRequiredLoginFromConcurrentSenders) {
  smtptest::TestCertificates certificates;
  // The trust must be in place before the senders start, as the client verifies the sink's
  // certificate.
  certificates.TrustInThisProcess();
  smtptest::MailSink sink({.certificates = &certificates, .user = "user", .password = "secret"});

  std::vector<std::thread> senders;
  // Sized before the threads start, so each writes its own element and none moves.
  std::vector<error::Expected<void>> results(4);
  for (std::size_t i = 0; i < results.size(); ++i) {
    senders.emplace_back(
        [&, i] { results[i] = Send(sink, "admin@example.com", "text " + std::to_string(i)); });
  }
  for (auto& sender : senders) sender.join();
  // Sent after the joins; its mail must be missing from the four counted below.
  auto refused = Send(sink, "admin@example.com", "text", "wrong");

  for (const auto& result : results) EXPECT_TRUE(result.has_value()) << result.error().Text();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Text(), "535 5.7.8 Authentication credentials invalid");
  auto mails = sink.Mails();
  ASSERT_EQ(mails.size(), 4u);
  for (const auto& mail : mails) {
    EXPECT_TRUE(mail.tls);
    EXPECT_EQ(mail.login, "user");
  }
}

}  // namespace
