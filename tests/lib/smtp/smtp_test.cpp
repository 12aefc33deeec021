/*
 * Runs smtp::SendMail against a peer on loopback that plays a fixed script of expected lines and
 * replies, and compares the result with what the peer saw. A test builds the script from shared
 * pieces, sends, and then calls Wait for the transcript; FakeAuth plays the authenticator and
 * records its calls. Three parameterised suites cover the course of the dialogue, certificates and
 * time limits. Cancelling, address errors and what the authenticator is told have tests of their
 * own.
 */
#include "lib/smtp/smtp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <thread>

#include "tests/support/smtp/certificates.h"
#include "tests/support/smtp/scripted_peer.h"

namespace {

using namespace std::chrono_literals;
using smtptest::Greet;
using smtptest::Message;
using smtptest::On;
using smtptest::Script;
using smtptest::ScriptedPeer;
using smtptest::Silence;
using smtptest::StartTls;
using smtptest::Step;

// The certificates the TLS peers of this file present; the client trusts
// their authority through SSL_CERT_FILE, set again on every use since other
// tests of the binary trust authorities of their own.
const smtptest::TestCertificates& Certificates() {
  // Made on first use and kept to the end of the process, so the TLS tests share one authority and
  // may hold a pointer to it in their options.
  static const smtptest::TestCertificates certificates;
  certificates.TrustInThisProcess();
  return certificates;
}

// FakeAuth answers challenges from a table and records how it was driven.
class FakeAuth : public smtp::Auth {
 public:
  // Set by a test before the send: the members down to answers decide what the client is told, the
  // two after them hold what it passed in.
  std::string mechanism = "LOGIN";
  std::optional<std::string> initialResponse;
  std::string startError;  // when set, Start refuses with it
  std::map<std::string, std::string> answers{{"Username:", "user"}, {"Password:", "secret"}};

  // Empty until Start is called, which is how a test sees that the client never got as far as
  // logging in.
  std::optional<smtp::ServerInfo> server;
  std::vector<std::pair<std::string, bool>> calls;  // Next's arguments

  error::Expected<smtp::AuthStart> Start(const smtp::ServerInfo& info) override {
    // Recorded before the refusal below, so a test can stop the send here with startError and
    // still read the server's details.
    server = info;
    if (!startError.empty()) return error::Fail(startError);
    return smtp::AuthStart{mechanism, initialResponse};
  }
  error::Expected<std::string> Next(std::string_view fromServer, bool more) override {
    // Recorded before the early return, so the closing call with more false is in the list too.
    calls.emplace_back(std::string(fromServer), more);
    if (!more) return std::string();
    auto answer = answers.find(std::string(fromServer));
    // SendMail returns this text as its own error, as the case with the challenge "Who are you?"
    // expects.
    if (answer == answers.end()) return error::Fail("fake: unexpected challenge " + std::string(fromServer));
    return answer->second;
  }
};

const std::vector<Step> kGreeting = {Greet("220 smtp.test ESMTP")};
// Offers no STARTTLS, so the exchange stays in plain text, and no 8BITMIME or SMTPUTF8, so MAIL
// FROM in kDelivery carries no parameters.
const std::vector<Step> kEhloAuth = {
    On("EHLO localhost", "250-smtp.test greets localhost\n250 AUTH LOGIN PLAIN")};
// AUTH LOGIN with "Username:" and "Password:" answered "user" and "secret".
const std::vector<Step> kLogin = {On("AUTH LOGIN", "334 VXNlcm5hbWU6"), On("dXNlcg==", "334 UGFzc3dvcmQ6"),
                                  On("c2VjcmV0", "235 2.7.0 Authentication successful")};
// The envelope here must match the default from and to of Case. QUIT is part of a successful send,
// and its reply counts towards the result.
const std::vector<Step> kDelivery = {
    On("MAIL FROM:<blog@example.com>", "250 2.1.0 OK"), On("RCPT TO:<admin@example.com>", "250 2.1.5 OK"),
    On("DATA", "354 go ahead"), Message("250 2.0.0 queued"), On("QUIT", "221 2.0.0 bye")};
// Has CRLF throughout and no leading dot, so it must arrive byte for byte.
const std::string kMessage = "Subject: hi\r\n\r\nbody\r\n";
// Goes beyond ASCII in both subject and body: without SMTPUTF8 only the subject is rewritten, into
// encoded words, and the body goes as it is.
const std::string kUtf8Message =
    "To: admin@example.com\r\nSubject: Ошибка на сайте vellumwick.ru\r\n"
    "Content-Type: text/plain; charset=\"UTF-8\"\r\n\r\nТекст\r\n";

// One row of the table. The defaults describe an ordinary send that succeeds, so a row names only
// its script and what differs; designated initialisers must keep the order of these members.
struct Case {
  std::string name;
  std::vector<Step> script;
  std::string error = "";  // empty: the send succeeds
  std::string host = "127.0.0.1";
  std::string from = "blog@example.com";
  std::vector<std::string> to = {"admin@example.com"};
  std::string message = kMessage;
  std::vector<std::string> received = {};  // messages the peer must have got; unchecked when empty
  // Changes FakeAuth before the send; null leaves its LOGIN answers.
  std::function<void(FakeAuth&)> setUp = nullptr;
  // False for input refused before a connection is made; the script is then empty.
  bool connects = true;
  // GoogleTest finds this through the argument's type and prints the name instead of the bytes of
  // the struct.
  friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class Exchange : public ::testing::TestWithParam<Case> {};

TEST_P(Exchange, FollowsTheScript) {
  const Case& c = GetParam();
  ScriptedPeer::Options options;
  // Given for each row; TLS only begins where the script has StartTls.
  options.certificates = &Certificates();
  ScriptedPeer peer(c.script, options);
  FakeAuth auth;
  if (c.setUp) c.setUp(auth);

  auto result = smtp::SendMail(peer.Address(c.host), auth, c.from, c.to, c.message);
  // Wait comes after SendMail has returned, when the client has ended its side of the dialogue.
  smtptest::Transcript t = peer.Wait();

  // Success counts as the empty error, so one comparison covers both outcomes and a failure prints
  // its text. An error does not prove that nothing was delivered: in the row where QUIT is
  // refused, the message had already been accepted.
  EXPECT_EQ(result ? "" : result.error().Text(), c.error);
  EXPECT_EQ(t.problems, std::vector<std::string>{});
  EXPECT_EQ(t.connected, c.connects);
  if (c.connects) {
    EXPECT_TRUE(t.clientHungUp) << "the client left the connection open";
  }
  if (!c.received.empty()) {
    // Compared as sent, with dots still doubled: ".hidden" arrives as "..hidden", "..two" as
    // "...two", "middle." unchanged, and the unfinished "end" gains its CRLF.
    EXPECT_EQ(t.messages, c.received);
  }
}

// The scripts fix how failures end. A refusal by the authenticator before AUTH is followed by
// QUIT; after AUTH has begun, "*" goes first and then QUIT. A refused greeting, HELO, MAIL, RCPT
// or message ends with the connection closed and no QUIT. After STARTTLS the client sends EHLO
// anew and keeps nothing from before: the forged SMTPUTF8 in the injected row never reaches MAIL
// FROM. Keywords count only in upper case, and parameters go out only for extensions the server
// announced.
INSTANTIATE_TEST_SUITE_P(
    Cases, Exchange,
    ::testing::Values(
        Case{.name = "StartTlsThenLoginOverTls",
             .script = Script({kGreeting,
                               {On("EHLO localhost", "250-smtp.test\n250-STARTTLS\n250 8BITMIME"), StartTls(),
                                On("EHLO localhost", "250-smtp.test\n250-SMTPUTF8\n250 AUTH LOGIN")},
                               kLogin,
                               {On("MAIL FROM:<blog@example.com> SMTPUTF8", "250 OK"),
                                On("RCPT TO:<admin@example.com>", "250 OK"), On("DATA", "354 go"),
                                Message("250 OK"), On("QUIT", "221 bye")}}),
             .received = {kMessage}},
        Case{.name = "PlaintextInjectedBeforeTlsIsIgnored",
             .script = Script({kGreeting,
                               {On("EHLO localhost", "250-smtp.test\n250 STARTTLS"),
                                StartTls("220 go ahead\n250-forged\n250 SMTPUTF8"),
                                On("EHLO localhost", "250-smtp.test\n250 AUTH LOGIN")},
                               kLogin,
                               kDelivery})},
        Case{.name = "EightBitAndUtf8Announced",
             .script = Script({kGreeting,
                               {On("EHLO localhost",
                                   "250-smtp.test\n250-8BITMIME\n250-SMTPUTF8\n250 AUTH LOGIN")},
                               kLogin,
                               {On("MAIL FROM:<blog@example.com> BODY=8BITMIME SMTPUTF8", "250 OK"),
                                On("RCPT TO:<admin@example.com>", "250 OK"), On("DATA", "354 go"),
                                Message("250 OK"), On("QUIT", "221 bye")}})},
        Case{.name = "LowerCaseKeywordsAreNoExtensions",
             .script = Script({kGreeting,
                               {On("EHLO localhost",
                                   "250-smtp.test\n250-starttls\n250-8bitmime\n250 AUTH LOGIN")},
                               kLogin,
                               kDelivery})},
        Case{.name = "EhloRefusedHeloAcceptedSendsWithoutLogin",
             .script = Script({kGreeting,
                               {On("EHLO localhost", "502 5.5.1 unrecognised"),
                                On("HELO localhost", "250 smtp.test")},
                               kDelivery})},
        Case{.name = "HeloRefusedToo",
             .script = Script({kGreeting,
                               {On("EHLO localhost", "500 no"), On("HELO localhost", "554 5.7.1 go away")}}),
             .error = "554 5.7.1 go away"},
        Case{.name = "GreetingRefused",
             .script = {Greet("554 5.3.2 no service")},
             .error = "554 5.3.2 no service"},
        Case{.name = "AuthMissingEndsWithoutQuit",
             .script = Script({kGreeting, {On("EHLO localhost", "250-smtp.test\n250 SIZE 1000")}}),
             .error = "smtp: server doesn't support AUTH"},
        Case{.name = "StartRefusedSendsQuitOnly",
             .script = Script({kGreeting, kEhloAuth, {On("QUIT", "221 bye")}}),
             .error = "refused by test",
             .setUp = [](FakeAuth& a) { a.startError = "refused by test"; }},
        Case{.name = "NextFailsAbandonsWithStarAndQuit",
             .script = Script({kGreeting,
                               kEhloAuth,
                               {On("AUTH LOGIN", "334 V2hvIGFyZSB5b3U/"), On("*", "501 cancelled"),
                                On("QUIT", "221 bye")}}),
             .error = "fake: unexpected challenge Who are you?"},
        Case{.name = "InvalidBase64ChallengeAbandons",
             .script = Script({kGreeting,
                               kEhloAuth,
                               {On("AUTH LOGIN", "334 not base64!"), On("*", "501 cancelled"),
                                On("QUIT", "221 bye")}}),
             .error = "smtp: server challenge is not valid base64: not base64!"},
        Case{.name = "CredentialsRejected",
             .script = Script({kGreeting,
                               kEhloAuth,
                               {On("AUTH LOGIN", "334 VXNlcm5hbWU6"), On("dXNlcg==", "334 UGFzc3dvcmQ6"),
                                On("c2VjcmV0", "535 5.7.8 bad credentials"), On("*", "501 cancelled"),
                                On("QUIT", "221 bye")}}),
             .error = "535 5.7.8 bad credentials"},
        Case{.name = "InitialResponseGoesWithAuth",
             .script =
                 Script({kGreeting, kEhloAuth, {On("AUTH PLAIN AHVzZXIAc2VjcmV0", "235 ok")}, kDelivery}),
             .setUp =
                 [](FakeAuth& a) {
                   a.mechanism = "PLAIN";
                   // The length is given because the text holds NULs: 1 + 4 + 1 + 6 = 12 bytes.
                   // Without it the string would end at the first NUL and be empty.
                   a.initialResponse = std::string("\0user\0secret", 12);
                 }},
        Case{.name = "RecipientRefused",
             .script = Script({kGreeting,
                               kEhloAuth,
                               kLogin,
                               {On("MAIL FROM:<blog@example.com>", "250 OK"),
                                On("RCPT TO:<admin@example.com>", "550 5.1.1 no such user")}}),
             .error = "550 5.1.1 no such user"},
        Case{.name = "MultiLineRefusalKeepsEveryLine",
             .script = Script({kGreeting,
                               kEhloAuth,
                               kLogin,
                               {On("MAIL FROM:<blog@example.com>", "452-4.3.1 first\n452 4.3.1 second")}}),
             .error = "452 4.3.1 first\n4.3.1 second"},
        Case{.name = "AnyRecipientCodeFrom250To259",
             .script = Script({kGreeting,
                               kEhloAuth,
                               kLogin,
                               {On("MAIL FROM:<blog@example.com>", "250 OK"),
                                On("RCPT TO:<admin@example.com>", "251 will forward"),
                                On("RCPT TO:<ops@example.com>", "252 cannot verify"), On("DATA", "354 go"),
                                Message(), On("QUIT", "221 bye")}}),
             .to = {"admin@example.com", "ops@example.com"}},
        Case{.name = "MessageRefusedAfterData",
             .script = Script({kGreeting,
                               kEhloAuth,
                               kLogin,
                               {On("MAIL FROM:<blog@example.com>", "250 OK"),
                                On("RCPT TO:<admin@example.com>", "250 OK"), On("DATA", "354 go"),
                                Message("554 5.6.0 rejected")}}),
             .error = "554 5.6.0 rejected"},
        Case{.name = "QuitRefusedAfterAcceptedMessageFails",
             .script = Script({kGreeting,
                               kEhloAuth,
                               kLogin,
                               {On("MAIL FROM:<blog@example.com>", "250 OK"),
                                On("RCPT TO:<admin@example.com>", "250 OK"), On("DATA", "354 go"), Message(),
                                On("QUIT", "500 5.5.2 what?")}}),
             .error = "500 5.5.2 what?"},
        Case{.name = "LoneLineFeedsAndLeadingDots",
             .script = Script({kGreeting, kEhloAuth, kLogin, kDelivery}),
             .message = "To: a\nSubject: s\n\r\n.hidden\n..two\r\nmiddle.\nend",
             .received = {"To: a\r\nSubject: s\r\n\r\n..hidden\r\n...two\r\nmiddle.\r\nend\r\n"}},
        Case{.name = "Utf8SubjectAsEncodedWordsWithoutSmtputf8",
             .script = Script({kGreeting,
                               {On("EHLO localhost", "250-smtp.test\n250-8BITMIME\n250 AUTH LOGIN")},
                               kLogin,
                               {On("MAIL FROM:<blog@example.com> BODY=8BITMIME", "250 OK"),
                                On("RCPT TO:<admin@example.com>", "250 OK"), On("DATA", "354 go"),
                                Message("250 OK"), On("QUIT", "221 bye")}}),
             .message = kUtf8Message,
             .received =
                 {"To: admin@example.com\r\nSubject: =?UTF-8?B?0J7RiNC40LHQutCwINC90LAg0YHQsNC50YLQtSB2ZWxs"
                  "dW13aWNrLnJ1?=\r\nContent-Type: text/plain; charset=\"UTF-8\"\r\n\r\nТекст\r\n"}},
        Case{.name = "Utf8SubjectKeptWithSmtputf8",
             .script = Script({kGreeting,
                               {On("EHLO localhost", "250-smtp.test\n250-SMTPUTF8\n250 AUTH LOGIN")},
                               kLogin,
                               {On("MAIL FROM:<blog@example.com> SMTPUTF8", "250 OK"),
                                On("RCPT TO:<admin@example.com>", "250 OK"), On("DATA", "354 go"),
                                Message("250 OK"), On("QUIT", "221 bye")}}),
             .message = kUtf8Message,
             .received = {kUtf8Message}},
        Case{.name = "MalformedReply",
             .script = Script({kGreeting, {On("EHLO localhost", "hello")}}),
             .error = "smtp: malformed reply: hello"},
        Case{.name = "RecipientWithLineBreakNeverConnects",
             .script = {},
             .error = "smtp: A line must not contain CR or LF",
             .to = {"admin@example.com\r\nRCPT TO:<evil@example.com>"},
             .connects = false},
        Case{.name = "SenderWithLineFeedNeverConnects",
             .script = {},
             .error = "smtp: A line must not contain CR or LF",
             .from = "blog@example.com\nDATA",
             .connects = false}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(SendMail, TellsTheAuthenticatorAboutTheServerAndTheFinalReply) {
  ScriptedPeer::Options options;
  options.certificates = &Certificates();
  // The offer made before TLS, CRAM-MD5, must be gone afterwards, and the two blanks between LOGIN
  // and PLAIN must not yield an empty mechanism.
  ScriptedPeer peer(Script({kGreeting,
                            {On("EHLO localhost", "250-smtp.test\n250-AUTH CRAM-MD5\n250 STARTTLS"),
                             StartTls(), On("EHLO localhost", "250-smtp.test\n250 AUTH LOGIN  PLAIN")},
                            kLogin,
                            kDelivery}),
                    options);
  FakeAuth auth;

  auto result = smtp::SendMail(peer.Address("localhost"), auth, "blog@example.com",
                               std::vector<std::string>{"admin@example.com"}, kMessage);
  smtptest::Transcript t = peer.Wait();

  ASSERT_TRUE(result.has_value()) << result.error().Text();
  EXPECT_EQ(t.problems, std::vector<std::string>{});
  EXPECT_TRUE(t.tls);
  ASSERT_TRUE(auth.server.has_value());
  // The host the caller dialled, not the "smtp.test" the peer calls itself.
  EXPECT_EQ(auth.server->name, "localhost");
  EXPECT_TRUE(auth.server->tls);
  EXPECT_EQ(auth.server->mechanisms, (std::vector<std::string>{"LOGIN", "PLAIN"}));
  // Each challenge arrives decoded with more true. The 235 reply comes last with more false, as
  // its text without the code, so the authenticator can inspect it.
  EXPECT_EQ(auth.calls,
            (std::vector<std::pair<std::string, bool>>{
                {"Username:", true}, {"Password:", true}, {"2.7.0 Authentication successful", false}}));
}

// The peer offers no STARTTLS. Start refuses with "stop" after noting the server, so the send ends
// with QUIT before any credential; its result is dropped, as only what Start was told matters.
TEST(SendMail, PlainConnectionIsReportedAsUnprotected) {
  ScriptedPeer peer(Script({kGreeting, kEhloAuth, {On("QUIT", "221 bye")}}));
  FakeAuth auth;
  auth.startError = "stop";

  (void)smtp::SendMail(peer.Address("127.0.0.1"), auth, "blog@example.com",
                       std::vector<std::string>{"admin@example.com"}, kMessage);
  peer.Wait();

  ASSERT_TRUE(auth.server.has_value());
  EXPECT_EQ(auth.server->name, "127.0.0.1");
  EXPECT_FALSE(auth.server->tls);
  EXPECT_EQ(auth.server->mechanisms, (std::vector<std::string>{"LOGIN", "PLAIN"}));
}

// A certificate that does not prove the server's identity ends the send in
// the handshake, before any credential or mail command.
struct TlsCase {
  std::string name;
  // The address the peer binds and the client dials, so a mismatch with the certificate comes from
  // here.
  std::string listenOn;
  // True makes the peer present a certificate of an authority the client was never told to trust.
  bool foreignAuthority;
  std::string reason;  // OpenSSL's verification failure
  friend void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }
};

class CertificateCheck : public ::testing::TestWithParam<TlsCase> {};

TEST_P(CertificateCheck, RefusesTheServer) {
  const TlsCase& c = GetParam();
  // Called for its effect: it makes the client trust the shared authority, which the first row
  // needs to fail on the address alone.
  Certificates();
  smtptest::TestCertificates foreign;
  ScriptedPeer::Options options;
  options.host = c.listenOn;
  options.certificates = c.foreignAuthority ? &foreign : &Certificates();
  ScriptedPeer peer(
      Script({kGreeting, {On("EHLO localhost", "250-smtp.test\n250-STARTTLS\n250 AUTH LOGIN"), StartTls()}}),
      options);
  FakeAuth auth;

  auto result = smtp::SendMail(peer.Address(c.listenOn), auth, "blog@example.com",
                               std::vector<std::string>{"admin@example.com"}, kMessage);
  smtptest::Transcript t = peer.Wait();

  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().Text().starts_with("smtp: TLS handshake: ")) << result.error().Text();
  EXPECT_TRUE(result.error().Text().ends_with(": " + c.reason)) << result.error().Text();
  EXPECT_TRUE(t.tlsFailed);
  // No command follows STARTTLS, and the empty server below shows that Start was never called, so
  // no credential left the client.
  EXPECT_EQ(t.lines, (std::vector<std::string>{"EHLO localhost", "STARTTLS"}));
  EXPECT_FALSE(auth.server.has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, CertificateCheck,
                         ::testing::Values(TlsCase{"NameNotInCertificate", "127.0.0.2", false,
                                                   "IP address mismatch"},
                                           TlsCase{"UntrustedAuthority", "127.0.0.1", true,
                                                   "unable to get local issuer certificate"}),
                         [](const ::testing::TestParamInfo<TlsCase>& info) { return info.param.name; });

// A dead server costs at most the limits, never a hanging request.
struct TimeoutCase {
  std::string name;
  std::vector<Step> script;
  // A row sets one limit and leaves the others at their defaults, so the error text tells which
  // one ended the send.
  smtp::Limits limits;
  std::string error;
  friend void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }
};

class Timeout : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(Timeout, EndsTheSend) {
  const TimeoutCase& c = GetParam();
  ScriptedPeer peer(c.script);
  FakeAuth auth;

  auto result = smtp::SendMail(peer.Address("127.0.0.1"), auth, "blog@example.com",
                               std::vector<std::string>{"admin@example.com"}, kMessage, c.limits);
  smtptest::Transcript t = peer.Wait();

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Text(), c.error);
  EXPECT_TRUE(t.clientHungUp);
}

// The last two rows use the same script: with reply at 200 ms the wait for one answer runs out,
// with total at 300 ms the whole send does. That needs a default for reply above 300 ms, or the
// last row would report the other message.
INSTANTIATE_TEST_SUITE_P(Cases, Timeout,
                         ::testing::Values(TimeoutCase{"NoGreeting",
                                                       {Silence()},
                                                       {.reply = 200ms},
                                                       "smtp: timed out waiting for the server's reply"},
                                           TimeoutCase{"NoAnswerToEhlo",
                                                       Script({kGreeting, {Silence()}}),
                                                       {.reply = 200ms},
                                                       "smtp: timed out waiting for the server's reply"},
                                           TimeoutCase{"WholeSendTooLong",
                                                       Script({kGreeting, {Silence()}}),
                                                       {.total = 300ms},
                                                       "smtp: timed out: the send took longer than 300 ms"}),
                         [](const ::testing::TestParamInfo<TimeoutCase>& info) { return info.param.name; });

// A cancel from another thread ends a send that waits on a silent server
// long before its limits would.
TEST(SendMail, CancelEndsTheSendInProgress) {
  ScriptedPeer peer(Script({kGreeting, {Silence()}}));
  FakeAuth auth;
  // Atomic, as one thread writes it while the send reads it; it must outlive both.
  std::atomic<bool> cancel{false};
  std::thread canceller([&] {
    // Long enough for the client to pass the greeting and send EHLO, which the transcript is
    // checked for below.
    std::this_thread::sleep_for(200ms);
    cancel = true;
  });

  const auto start = std::chrono::steady_clock::now();
  auto result = smtp::SendMail(peer.Address("127.0.0.1"), auth, "blog@example.com",
                               std::vector<std::string>{"admin@example.com"}, kMessage, {.cancel = &cancel});
  const auto took = std::chrono::steady_clock::now() - start;
  // Joined before the first ASSERT, since returning with a joinable thread would end the process.
  canceller.join();
  smtptest::Transcript t = peer.Wait();

  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().Text(), "smtp: send cancelled");
  EXPECT_LT(took, 5s);
  EXPECT_TRUE(t.clientHungUp);
  EXPECT_EQ(t.lines, std::vector<std::string>{"EHLO localhost"});

  // Set before the send: no connection at all is kept.
  auto early = smtp::SendMail(peer.Address("127.0.0.1"), auth, "blog@example.com",
                              std::vector<std::string>{"admin@example.com"}, kMessage, {.cancel = &cancel});
  // The flag is still true from above, so this send needs no second thread.
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error().Text(), "smtp: send cancelled");
}

// A port nobody listens on: bound, then closed again.
unsigned short ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, which asks bind to choose a free one.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  // Reads the chosen port back; length goes in as the buffer's size and comes out as the size
  // used.
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  // The socket never listened, so once it is closed a connect to the port is refused.
  close(fd);
  return ntohs(address.sin_port);
}

TEST(SendMail, AddressErrors) {
  // Kept in a variable because the port differs from run to run and appears in both the address
  // and the expected error.
  std::string refused = "127.0.0.1:" + std::to_string(ClosedPort());
  // The first four rows fail while the address is parsed, the last one at connect. An IPv6 address
  // needs brackets, or its colons can't be told from the one before the port; a colon with nothing
  // after it counts as a missing port.
  struct {
    std::string address;
    std::string error;
  } cases[] = {
      {"localhost", "smtp: address localhost: missing port in address"},
      {"::1:25", "smtp: address ::1:25: too many colons in address"},
      {"[::1", "smtp: address [::1: missing ']' in address"},
      {"localhost:", "smtp: address localhost:: missing port in address"},
      {refused, "smtp: connect to " + refused + ": Connection refused"},
  };
  for (const auto& c : cases) {
    FakeAuth auth;
    auto result = smtp::SendMail(c.address, auth, "blog@example.com",
                                 std::vector<std::string>{"admin@example.com"}, kMessage);
    ASSERT_FALSE(result.has_value()) << c.address;
    EXPECT_EQ(result.error().Text(), c.error);
  }
}

}  // namespace
