/*
 * Checks how mail notices leave the blog: which settings switch sending off, how many go out at
 * once, what is said on the wire and which login challenges are answered. Most tests build step
 * lists that a scripted peer plays as the SMTP server, then compare its transcript; the last two
 * talk to a real server started as a child process. Tests that go through Init only learn from
 * Send that a notice was queued and must look at the receiving side for delivery. Tests that use
 * the mailer directly get the outcome of the SMTP exchange back from Send.
 */
#include "internal/services/mailer/mailer.h"

#include "internal/services/env/env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/smtp/certificates.h"
#include "tests/support/smtp/mail_sink.h"
#include "tests/support/smtp/scripted_peer.h"

// Handed to posix_spawn, so the server process starts with this process's environment.
extern char** environ;

namespace {

using smtptest::Greet;
using smtptest::Message;
using smtptest::On;
using smtptest::Script;
using smtptest::ScriptedPeer;
using smtptest::StartTls;
using smtptest::Step;

// Settings with only the four SMTP texts filled in.
env::env SmtpSettings(std::string_view host, std::string_view port, std::string_view user,
                      std::string_view password) {
  env::env settings;
  settings.set("SMTP_HOST", host);
  settings.set("SMTP_PORT", port);
  settings.set("SMTP_USER", user);
  settings.set("SMTP_PASSWORD", password);
  return settings;
}

// Certificates for the TLS peers of this binary, trusted through
// SSL_CERT_FILE; 127.0.0.2 is included to show that TLS lifts the
// loopback-only rule.
const smtptest::TestCertificates& Certificates() {
  // Built on the first call and kept until the process ends, so peers may hold a pointer to it,
  // and the scripted peers and the real server share one set.
  static const smtptest::TestCertificates certificates({"localhost", "127.0.0.1", "127.0.0.2"});
  certificates.TrustInThisProcess();
  return certificates;
}

const std::string kUser = "blog@example.com";
// The inner space matters: trimming may only touch the ends of a setting, and a password cut at
// the space would no longer match the line kCredentials expects.
const std::string kPassword = "s3cret pass";
const std::vector<Step> kGreeting = {Greet("220 smtp.test ESMTP")};
// Offers 8BITMIME but neither STARTTLS nor SMTPUTF8. The session therefore stays in plain text,
// MAIL FROM carries BODY=8BITMIME, and a subject outside ASCII has to be encoded.
const std::vector<Step> kEhlo = {On("EHLO localhost", "250-smtp.test\n250-8BITMIME\n250 AUTH LOGIN PLAIN")};
// The client lines are kUser and kPassword in base64, written out by hand, so a change to either
// constant needs a change here and in the cases that spell out their own login.
const std::vector<Step> kCredentials = {On("YmazI5SaaOAsqBanQbBrhV==", "334 UGFzc3dvcmQ6"),
                                        On("czNjcmV0IHBhc3M=", "235 2.7.0 Authentication successful")};
// Reads kCredentials while statics are being initialized, so it has to stay below it; earlier in
// the file it would copy a vector not yet filled.
const std::vector<Step> kLogin = Script({{On("AUTH LOGIN", "334 VXNlcm5hbWU6")}, kCredentials});
// Fits only a peer that announced 8BITMIME. After a bare HELO the client leaves out BODY, which is
// why EhloRefusedSendsWithoutLogin spells out its own delivery steps.
const std::vector<Step> kDelivery = {On("MAIL FROM:<blog@example.com> BODY=8BITMIME", "250 2.1.0 OK"),
                                     On("RCPT TO:<admin@example.com>", "250 2.1.5 OK"),
                                     On("DATA", "354 go ahead"), Message("250 2.0.0 queued"),
                                     On("QUIT", "221 2.0.0 bye")};

// Each case blanks one of the four settings, by an empty text, ASCII white space or Unicode
// spaces. Send must still report success, since a blog without mail settings is a valid setup and
// not an error.
TEST(Init, BlankSettingDisablesTheSender) {
  ScriptedPeer peer({});
  std::string port = std::to_string(peer.Port());
  const env::env cases[] = {
      SmtpSettings("", port, kUser, kPassword),
      SmtpSettings("127.0.0.1", "  ", kUser, kPassword),
      SmtpSettings("127.0.0.1", port, "\t\r\n", kPassword),
      SmtpSettings("127.0.0.1", port, kUser, "\u00A0 \u3000"),
  };
  for (const env::env& settings : cases) {
    auto sender = mailer::Init(settings);
    auto result = sender->Send("admin@example.com", "subject", "text");
    EXPECT_TRUE(result.has_value()) << result.error().Text();
  }
  // One peer serves all the cases, so a single look at the end is enough to show that none of them
  // connected.
  EXPECT_FALSE(peer.Wait().connected);
}

// The rate setting reaches the sender: so many mails go out at once, the
// rest waits for the next minute.
TEST(Init, SendsAtMostTheConfiguredRate) {
  // An empty rate falls back to 10 a minute, so 12 sends deliver 10; "3" lets 3 of 5 through; "0"
  // means no limit, so all 12 arrive.
  const struct {
    std::string rate;
    std::size_t sends;
    std::size_t delivered;
  } cases[] = {{"", 12, 10}, {"3", 5, 3}, {"0", 12, 12}};
  for (const auto& c : cases) {
    smtptest::MailSink sink;
    env::env settings = SmtpSettings("127.0.0.1", std::to_string(sink.Port()), kUser, kPassword);
    ASSERT_TRUE(settings.set("MAIL_RATE_PER_MINUTE", c.rate));
    auto sender = mailer::Init(settings);
    for (std::size_t i = 0; i < c.sends; ++i) {
      auto queued = sender->Send("admin@example.com", "subject", "Код: 500\r\nТекст: " + std::to_string(i));
      ASSERT_TRUE(queued.has_value()) << queued.error().Text();
    }
    // The wait proves that enough mails come. The pause and second count below prove that no more
    // follow, which the wait alone can't show because extra mails might still be on their way.
    EXPECT_EQ(sink.WaitForMails(c.delivered, std::chrono::seconds(10)).size(), c.delivered) << c.rate;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink.Mails().size(), c.delivered) << c.rate;
  }
}

// Every setting has white space around it, including Unicode spaces, yet the peer must see the
// same login as with clean values. The body shows two more changes on the wire: "\n" becomes
// "\r\n", and ".second" gets a second dot so that its line can't be taken for the end of the
// message.
TEST(Send, ComposesTheMessageFromTrimmedSettings) {
  ScriptedPeer peer(Script({kGreeting, kEhlo, kLogin, kDelivery}));
  const env::env settings = SmtpSettings(" 127.0.0.1 ", "\t" + std::to_string(peer.Port()) + "\r\n",
                                         " blog@example.com\u2003", "\u00A0s3cret pass ");

  auto sender = mailer::Init(settings);
  auto result = sender->Send("admin@example.com", "Ошибка на сайте", "Код: 500\nТекст: first\n.second");
  // The mail goes out on the sender's own thread, so result only tells that it was queued. Waiting
  // for the peer to finish makes the transcript complete before it is compared.
  smtptest::Transcript t = peer.Wait();

  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(t.problems, std::vector<std::string>{});
  // The peer does not announce SMTPUTF8: the subject goes as an encoded word.
  EXPECT_EQ(t.messages,
            std::vector<std::string>{"To: admin@example.com\r\n"
                                     "From: blog@example.com\r\n"
                                     "Subject: =?UTF-8?B?0J7RiNC40LHQutCwINC90LAg0YHQsNC50YLQtQ==?=\r\n"
                                     "Content-Type: text/plain; charset=\"UTF-8\"\r\n"
                                     "\r\n"
                                     "Код: 500\r\n"
                                     "Текст: first\r\n"
                                     "..second\r\n"});
}

// The LOGIN exchange as the server sees it.
struct WireCase {
  std::string name;
  std::string host;  // SMTP_HOST, also the address the peer listens on
  // The peer's whole side of the session in order; a client that strays from it shows up in the
  // transcript's problems.
  std::vector<Step> script;
  std::string error = "";  // empty: sent
  std::string recipient = "admin@example.com";
  // Lets GoogleTest print the case's name in place of a dump of the struct's bytes.
  friend void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }
};

class Login : public ::testing::TestWithParam<WireCase> {};

// Calls the mailer without the queue, so the SMTP error comes straight back from Send and can be
// compared with the case's text.
TEST_P(Login, Exchange) {
  const WireCase& c = GetParam();
  ScriptedPeer::Options options;
  // The peer needs an address to listen on, while the mailer still gets the name "localhost",
  // because the rule for plain connections looks at the name it was given.
  options.host = c.host == "localhost" ? "127.0.0.1" : c.host;
  // Set for every case, though only TlsElsewhere starts TLS. The call also makes this process
  // trust the certificates before the client connects.
  options.certificates = &Certificates();
  ScriptedPeer peer(c.script, options);
  auto result = mailer::mailer(c.host, std::to_string(peer.Port()), kUser, kPassword)
                    .Send(c.recipient, "subject", "text");
  smtptest::Transcript t = peer.Wait();

  EXPECT_EQ(result ? "" : result.error().Text(), c.error);
  // Checked beside the error text, since a client could return the right error after sending the
  // wrong lines, such as leaving out the "*" that cancels a login.
  EXPECT_EQ(t.problems, std::vector<std::string>{});
}

// PlainRefusedElsewhere and TlsElsewhere use the same address and differ only in STARTTLS, after
// which the client must send EHLO again. The failing logins expect "*" and then QUIT, so the
// session is closed in order. With EHLO refused no extensions are known, and the mail goes without
// a login. The recipient with a line break has an empty script because the error must come before
// anything is sent.
INSTANTIATE_TEST_SUITE_P(
    Cases, Login,
    ::testing::Values(
        WireCase{.name = "PlainOnLocalhost",
                 .host = "localhost",
                 .script = Script({kGreeting, kEhlo, kLogin, kDelivery})},
        WireCase{.name = "PlainOnLoopbackAddress",
                 .host = "127.0.0.1",
                 .script = Script({kGreeting, kEhlo, kLogin, kDelivery})},
        WireCase{.name = "PlainRefusedElsewhere",
                 .host = "127.0.0.2",
                 .script = Script({kGreeting, kEhlo, {On("QUIT", "221 bye")}}),
                 .error = "unencrypted connection"},
        WireCase{.name = "TlsElsewhere",
                 .host = "127.0.0.2",
                 .script = Script({kGreeting,
                                   {On("EHLO localhost", "250-smtp.test\n250 STARTTLS"), StartTls(),
                                    On("EHLO localhost", "250-smtp.test\n250-8BITMIME\n250 AUTH LOGIN")},
                                   kLogin,
                                   kDelivery})},
        WireCase{.name = "ChallengesInOtherLetterCaseAndColons",
                 .host = "127.0.0.1",
                 .script = Script({kGreeting,
                                   kEhlo,
                                   {On("AUTH LOGIN", "334 VVNFUk5BTUU6ICA="),
                                    On("YmazI5SaaOAsqBanQbBrhV==", "334 UGFzc3dvcmQ="),
                                    On("czNjcmV0IHBhc3M=", "235 ok")},
                                   kDelivery})},
        WireCase{.name = "SecondColonIsKept",
                 .host = "127.0.0.1",
                 .script = Script({kGreeting,
                                   kEhlo,
                                   {On("AUTH LOGIN", "334 dXNlcm5hbWU6Og=="), On("*", "501 cancelled"),
                                    On("QUIT", "221 bye")}}),
                 .error = "unexpected server challenge: username:"},
        WireCase{.name = "InvalidBase64Challenge",
                 .host = "127.0.0.1",
                 .script = Script({kGreeting,
                                   kEhlo,
                                   {On("AUTH LOGIN", "334 VXNlcm5hbWU6="), On("*", "501 cancelled"),
                                    On("QUIT", "221 bye")}}),
                 .error = "smtp: server challenge is not valid base64: VXNlcm5hbWU6="},
        WireCase{.name = "LoginAskedForEvenWhenNotAnnounced",
                 .host = "127.0.0.1",
                 .script = Script({kGreeting,
                                   {On("EHLO localhost", "250-smtp.test\n250 AUTH PLAIN"),
                                    On("AUTH LOGIN", "504 5.5.4 unrecognized authentication type"),
                                    On("*", "501 cancelled"), On("QUIT", "221 bye")}}),
                 .error = "504 5.5.4 unrecognized authentication type"},
        WireCase{
            .name = "EhloRefusedSendsWithoutLogin",
            .host = "127.0.0.1",
            .script = Script({kGreeting,
                              {On("EHLO localhost", "500 5.5.1 what?"), On("HELO localhost", "250 smtp.test"),
                               On("MAIL FROM:<blog@example.com>", "250 OK"),
                               On("RCPT TO:<admin@example.com>", "250 OK"), On("DATA", "354 go"), Message(),
                               On("QUIT", "221 bye")}})},
        WireCase{.name = "RecipientWithLineBreakNeverConnects",
                 .host = "127.0.0.1",
                 .script = {},
                 .error = "smtp: A line must not contain CR or LF",
                 .recipient = "admin@example.com\r\nBcc: evil@example.com"}),
    [](const ::testing::TestParamInfo<WireCase>& info) { return info.param.name; });

TEST(MailerAuth, StartRefusesUnprotectedRemoteServers) {
  struct {
    smtp::ServerInfo server;
    bool allowed;
  } cases[] = {
      {{"localhost", false, {}}, true},
      {{"127.0.0.1", false, {"PLAIN"}}, true},
      {{"::1", false, {}}, true},
      {{"smtp.example.com", false, {"LOGIN"}}, false},
      {{"127.0.0.2", false, {"LOGIN"}}, false},
      {{"LOCALHOST", false, {}}, false},
      {{"smtp.example.com", true, {}}, true},
  };
  for (const auto& c : cases) {
    mailer::mailerAuth auth("user", "secret");
    auto start = auth.Start(c.server);
    ASSERT_EQ(start.has_value(), c.allowed) << c.server.name << " tls=" << c.server.tls;
    if (start) {
      EXPECT_EQ(start->mechanism, "LOGIN");
      // No first answer goes along with the command: the user name waits for the server's
      // challenge, which is why the scripts expect a bare "AUTH LOGIN".
      EXPECT_FALSE(start->initialResponse.has_value());
    } else {
      EXPECT_EQ(start.error().Text(), "unencrypted connection");
    }
  }
}

// A challenge is trimmed, lowercased and loses one colon at its end before it is compared. "
// USERNAME:  " thus becomes "username" and is answered, while "username::" becomes "username:" and
// is refused under that text. When more is false the login is over, and the answer is empty
// whatever the server wrote.
TEST(MailerAuth, NextAnswersTheTwoChallenges) {
  struct {
    std::string challenge;
    bool more;
    std::string answer;
    std::string error;
  } cases[] = {
      {"Username:", true, "user", ""},
      {"  USERNAME:  ", true, "user", ""},
      {"\tpassword:\r\n", true, "secret", ""},
      {"Password", true, "secret", ""},
      {"\u00A0Password:\u3000", true, "secret", ""},
      {"username::", true, "", "unexpected server challenge: username:"},
      {" Who Are You? ", true, "", "unexpected server challenge: who are you?"},
      {"", true, "", "unexpected server challenge: "},
      {"2.7.0 Authentication successful", false, "", ""},
  };
  for (const auto& c : cases) {
    // A new object for each case, so a password challenge is answered without a user name
    // challenge before it: the text picks the answer, not the position in the exchange.
    mailer::mailerAuth auth("user", "secret");
    auto answer = auth.Next(c.challenge, c.more);
    // An empty error marks a case that must succeed. The empty challenge still counts as failing,
    // since its expected text is the message prefix with nothing after it.
    if (c.error.empty()) {
      ASSERT_TRUE(answer.has_value()) << c.challenge << ": " << answer.error().Text();
      EXPECT_EQ(*answer, c.answer) << c.challenge;
    } else {
      ASSERT_FALSE(answer.has_value()) << c.challenge;
      EXPECT_EQ(answer.error().Text(), c.error);
    }
  }
}

// A file that can't be opened reads as an empty string, which lets the delivery test poll for a
// file that doesn't exist yet.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

// An aiosmtpd server (Debian's python3-aiosmtpd) that requires STARTTLS and
// a LOGIN with kUser and kPassword, run for the length of one test.
class AiosmtpdServer {
 public:
  // Starts the server and blocks until it has printed its port. A constructor can't return a
  // failure, so one that gets no output leaves Port() empty, and the fixture checks that.
  explicit AiosmtpdServer(const std::string& out) {
    std::string script = BLOG_SOURCE_DIR "/tests/internal/services/mailer/login_smtpd.py";
    // Asking for the certificates here also makes this process trust them, which the client needs
    // for its STARTTLS handshake with this server.
    std::vector<std::string> args = {"/usr/bin/python3",
                                     script,
                                     "--cert",
                                     Certificates().CertFile(),
                                     "--key",
                                     Certificates().KeyFile(),
                                     "--user",
                                     kUser,
                                     "--password",
                                     kPassword,
                                     "--out",
                                     out,
                                     "--lifetime",
                                     "60"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must stay unchanged until posix_spawn
    // has returned; the null added after the loop marks the end of the list.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec keeps both original pipe ends out of the child. Its copy made as standard
    // output doesn't inherit the flag and stays open.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    // posix_spawn returns an error number and may leave the pid unspecified when it fails, so -1
    // is set by hand for the read loop and the destructor to test.
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // As long as this process held a write end, the pipe would never report its end, and a child
    // that died early would cost the full poll timeout.
    close(pipeFds[1]);

    // The first line of its output is the port.
    std::string line;
    pollfd ready{pipeFds[0], POLLIN, 0};
    char c;
    // Reads byte by byte up to the first newline, waiting at most 15 seconds for each byte. If the
    // child exits first, poll reports the hang-up, read returns 0 and the loop ends.
    while (pid_ > 0 && line.find('\n') == std::string::npos && poll(&ready, 1, 15000) == 1 &&
           read(pipeFds[0], &c, 1) == 1) {
      line += c;
    }
    close(pipeFds[0]);
    port_ = line.substr(0, line.find('\n'));
  }

  ~AiosmtpdServer() {
    // The guard matters beyond saving a call: kill with -1 would signal every process this user
    // may signal. waitpid then reaps the child, so the server is really gone when the destructor
    // returns.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  const std::string& Port() const { return port_; }

 private:
  // Stays -1 unless a child was started.
  pid_t pid_ = -1;
  std::string port_;
};

// Gives each test its own server and its own temporary directory, where the server leaves what it
// received.
class RealServer : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "mailer-test-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so it needs a mutable buffer, and out_
    // can be set only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    out_ = pattern;
    server_ = std::make_unique<AiosmtpdServer>(out_.string());
    ASSERT_FALSE(server_->Port().empty()) << "login_smtpd.py did not start; is python3-aiosmtpd installed?";
  }
  void TearDown() override {
    // The server is stopped before its directory is removed, so it can't write into it during the
    // removal.
    server_.reset();
    std::filesystem::remove_all(out_);
  }

  std::filesystem::path out_;
  std::unique_ptr<AiosmtpdServer> server_;
};

// Covers the whole path from settings through queue, STARTTLS and login to a stored mail, against
// a server not written for these tests.
TEST_F(RealServer, DeliversOverStartTlsWithLogin) {
  const env::env settings = SmtpSettings("localhost", server_->Port(), kUser, kPassword);

  auto sender = mailer::Init(settings);

  auto result = sender->Send("admin@example.com", "Ошибка на сайте", "Код: 500\nТекст: boom\n.hidden");

  ASSERT_TRUE(result.has_value()) << result.error().Text();
  // Delivered by the sender thread; the envelope file is written last, its
  // login line last of all.
  for (int i = 0; i < 200 && !ReadFile(out_ / "mail-0.envelope").ends_with("login: blog@example.com\n");
       ++i) {
    // 200 tries of 50 ms give the delivery about ten seconds; after that the comparisons below
    // fail and show what the files hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Unlike the scripted peer, this server accepts SMTPUTF8, so the subject arrives as plain UTF-8.
  // ".hidden" has a single dot again because the receiver takes off the one added for the wire.
  EXPECT_EQ(ReadFile(out_ / "mail-0.eml"),
            "To: admin@example.com\r\n"
            "From: blog@example.com\r\n"
            "Subject: Ошибка на сайте\r\n"
            "Content-Type: text/plain; charset=\"UTF-8\"\r\n"
            "\r\n"
            "Код: 500\r\n"
            "Текст: boom\r\n"
            ".hidden\r\n");
  EXPECT_EQ(ReadFile(out_ / "mail-0.envelope"),
            "from: blog@example.com\n"
            "to: admin@example.com\n"
            "options: BODY=8BITMIME SMTPUTF8\n"
            "tls: yes\n"
            "login: blog@example.com\n");
}

// Uses the mailer directly, because through Init the server's refusal would not be in Send's
// result.
TEST_F(RealServer, WrongPasswordIsRefused) {
  auto result = mailer::mailer("localhost", server_->Port(), kUser, "not the password")
                    .Send("admin@example.com", "subject", "text");

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Text(), "535 5.7.8 Authentication credentials invalid");
  // A refused login must end the session before the message is handed over, so no mail may be
  // stored.
  EXPECT_FALSE(std::filesystem::exists(out_ / "mail-0.eml"));
}

}  // namespace
