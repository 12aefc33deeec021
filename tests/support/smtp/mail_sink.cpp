/*
 * Runs one accepting thread and one worker thread per connection, each worker holding a whole SMTP
 * dialogue in Serve. The dialogue's state is local to the worker; a finished mail is moved into
 * the shared list under mutex_, and arrived_ wakes callers waiting for it. Readers get copies of
 * that list. Shutdown goes in stages: stop accepting, interrupt the clients, then join the
 * workers.
 */
#include "tests/support/smtp/mail_sink.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "tests/support/smtp/peer_socket.h"

namespace smtptest {
namespace {

// The lambda takes unsigned char because toupper is undefined for negative char values.
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// EVP_DecodeBlock counts padding as data, three bytes for every four characters, so the '=' signs
// among the last two characters are subtracted. "YQ==" decodes to n = 3, less 2, leaving the
// single byte "a". The min keeps the range valid for empty text.
std::optional<std::string> FromBase64(const std::string& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n) -
             std::count(text.end() - std::min<std::size_t>(2, text.size()), text.end(), '='));
  return out;
}

// The address inside the first pair of angle brackets of an SMTP argument.
std::optional<std::string> AngleAddress(const std::string& argument) {
  // "<a@b>" has its brackets at 0 and 4 and yields the 3 characters from 1. "<>" yields an empty
  // address, not nullopt, so the null sender is accepted.
  std::size_t open = argument.find('<');
  std::size_t close = argument.find('>', open);
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  return argument.substr(open + 1, close - open - 1);
}

}  // namespace

MailSink::MailSink() : MailSink(Options{}) {}

// The listener is bound before the thread starts, so Port() is valid as soon as construction ends.
// acceptor_ must stay the last member declared: its thread uses the mutex and the lists, which
// have to exist first.
MailSink::MailSink(Options options)
    : options_(std::move(options)),
      listener_(std::make_unique<Listener>(options_.host)),
      acceptor_([this] { AcceptLoop(); }) {}

// Joining the acceptor first means clients_ and workers_ can no longer grow. Interrupt then ends
// blocked reads, which could otherwise last until their timeout. The workers are joined without
// the mutex, since one of them may still need it to store a mail.
MailSink::~MailSink() {
  stop_ = true;
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (auto& client : clients_) client->Interrupt();
  }
  for (auto& worker : workers_) worker.join();
}

unsigned short MailSink::Port() const { return listener_->Port(); }

std::vector<Mail> MailSink::Mails() const {
  std::lock_guard lock(mutex_);
  return mails_;
}

std::vector<Mail> MailSink::WaitForMails(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate is also checked before waiting, so mails that came earlier count. On timeout the
  // result may hold fewer than count.
  arrived_.wait_for(lock, timeout, [&] { return mails_.size() >= count; });
  return mails_;
}

void MailSink::AcceptLoop() {
  for (;;) {
    int fd = listener_->Accept(stop_);
    if (fd < 0) return;
    // Shared by the worker and clients_, so the destructor can still call Interrupt on it after
    // Serve has returned.
    auto client = std::make_shared<PeerConnection>(fd, std::chrono::seconds(30));
    std::lock_guard lock(mutex_);
    clients_.push_back(client);
    workers_.emplace_back([this, client] { Serve(*client); });
  }
}

// Handles one command per turn of the loop and returns as soon as a read or write fails. A refused
// command leaves the connection open for the next one.
void MailSink::Serve(PeerConnection& client) {
  auto say = [&](const std::string& reply) { return client.Write(reply + "\r\n"); };
  auto ask = [&](const std::string& challenge) -> std::optional<std::string> {
    if (!say(challenge)) return std::nullopt;
    auto line = client.ReadLine();
    if (!line) return std::nullopt;
    return WithoutLineEnd(*line);
  };

  const bool loginRequired = !options_.user.empty();
  std::string login;
  bool authenticated = false;
  std::optional<Mail> envelope;  // set by MAIL FROM

  if (!say("220 localhost ESMTP smtptest")) return;
  while (auto raw = client.ReadLine()) {
    std::string line = WithoutLineEnd(*raw);
    // "MAIL FROM:<a@b>" splits into verb "MAIL" and argument "FROM:<a@b>"; without a blank the
    // whole line is the verb.
    std::size_t blank = line.find(' ');
    std::string verb = Upper(line.substr(0, blank));
    std::string argument = blank == std::string::npos ? "" : line.substr(blank + 1);

    if (verb == "EHLO") {
      envelope.reset();
      std::string reply = "250-localhost\r\n";
      if (options_.certificates && !client.Tls()) reply += "250-STARTTLS\r\n";
      reply += "250-8BITMIME\r\n250-SMTPUTF8\r\n250 AUTH LOGIN";
      if (!say(reply)) return;
    } else if (verb == "HELO") {
      envelope.reset();
      if (!say("250 localhost")) return;
    } else if (verb == "STARTTLS") {
      if (!options_.certificates || client.Tls()) {
        if (!say("502 5.5.1 STARTTLS not available")) return;
        continue;
      }
      // The reply must go out in plain text before the handshake, as the client starts TLS only
      // after reading it.
      if (!say("220 2.0.0 Ready to start TLS") || !client.AcceptTls(*options_.certificates)) return;
      // Nothing said before TLS counts afterwards.
      envelope.reset();
      login.clear();
      authenticated = false;
    } else if (verb == "AUTH") {
      // "LOGIN YQ==" brings the user name along; "LOGIN" alone makes the server ask for it.
      std::size_t space = argument.find(' ');
      if (Upper(argument.substr(0, space)) != "LOGIN") {
        if (!say("504 5.5.4 Unrecognized authentication type")) return;
        continue;
      }
      std::optional<std::string> user =
          space == std::string::npos ? ask("334 VXNlcm5hbWU6") : std::optional(argument.substr(space + 1));
      if (!user) return;
      // A lone "*" cancels the exchange; it can't be mistaken for a name, as it is not valid
      // Base64.
      if (*user == "*") {
        if (!say("501 5.7.0 Authentication cancelled")) return;
        continue;
      }
      std::optional<std::string> password = ask("334 UGFzc3dvcmQ6");
      if (!password) return;
      if (*password == "*") {
        if (!say("501 5.7.0 Authentication cancelled")) return;
        continue;
      }
      auto name = FromBase64(*user);
      auto secret = FromBase64(*password);
      // Without a configured user any pair passes, but both parts must still decode.
      bool accepted =
          name && secret && (!loginRequired || (*name == options_.user && *secret == options_.password));
      if (!accepted) {
        if (!say("535 5.7.8 Authentication credentials invalid")) return;
        continue;
      }
      login = *name;
      authenticated = true;
      if (!say("235 2.7.0 Authentication successful")) return;
    } else if (verb == "MAIL") {
      // Text after the closing bracket is ignored, so "FROM:<a@b> BODY=8BITMIME" is accepted.
      auto from = AngleAddress(argument);
      if (loginRequired && !authenticated) {
        if (!say("530 5.7.0 Authentication required")) return;
      } else if (!Upper(argument).starts_with("FROM:") || !from) {
        if (!say("501 5.5.4 Syntax: MAIL FROM:<address>")) return;
      } else {
        // Replaces an envelope already begun, dropping its recipients, and records the login and
        // TLS state as of this command.
        envelope = Mail{*from, {}, "", login, client.Tls()};
        if (!say("250 2.1.0 OK")) return;
      }
    } else if (verb == "RCPT") {
      auto to = AngleAddress(argument);
      if (!envelope) {
        if (!say("503 5.5.1 Need MAIL first")) return;
      } else if (!Upper(argument).starts_with("TO:") || !to) {
        if (!say("501 5.5.4 Syntax: RCPT TO:<address>")) return;
      } else {
        envelope->to.push_back(*to);
        if (!say("250 2.1.5 OK")) return;
      }
    } else if (verb == "DATA") {
      if (!envelope || envelope->to.empty()) {
        if (!say("503 5.5.1 Need RCPT first")) return;
        continue;
      }
      if (!say("354 End data with <CR><LF>.<CR><LF>")) return;
      for (;;) {
        auto data = client.ReadLine();
        if (!data) return;
        // The end mark is tested before a leading dot is removed; otherwise a stuffed line ".."
        // would look like the end. "..x" is stored as ".x".
        if (*data == ".\r\n" || *data == ".\n") break;
        envelope->data += data->starts_with('.') ? data->substr(1) : *data;
      }
      {
        // Stored before the 250 reply goes out, so a client that has seen the reply can count on
        // the mail being in Mails().
        std::lock_guard lock(mutex_);
        mails_.push_back(std::move(*envelope));
      }
      arrived_.notify_all();
      // A moved-from envelope still counts as set; without the reset, the next RCPT would pass
      // without a new MAIL.
      envelope.reset();
      if (!say("250 2.0.0 OK: queued")) return;
    } else if (verb == "RSET") {
      envelope.reset();
      if (!say("250 2.0.0 OK")) return;
    } else if (verb == "NOOP") {
      if (!say("250 2.0.0 OK")) return;
    } else if (verb == "QUIT") {
      say("221 2.0.0 Bye");
      return;
    } else if (!say("502 5.5.2 Command not recognized")) {
      return;
    }
  }
}

}  // namespace smtptest
